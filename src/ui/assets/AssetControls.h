#pragma once

class IconList;
class SkinButton;
class SkinComboBox;
class SkinLabel;

// The controls of MainWindow the asset browsers and galleries work with
// (object names beside them).
struct AssetControls {
    SkinLabel* fontSourceLabel = nullptr;     // 标签EX3, whose font the list rows take
    IconList* bodyCategoryList = nullptr;     // 图标列表框EX1_body类
    SkinComboBox* bodyChoiceCombo = nullptr;  // 组合框EX1_身体
    IconList* bodyList = nullptr;             // 图标列表框EX1_身体
    IconList* layerList = nullptr;            // 图标列表框EX1_图层
    SkinComboBox* galleryCombo = nullptr;     // 组合框EX1_图库
    SkinButton* galleryButton = nullptr;      // 按钮EX1 "个人图库"
    IconList* faceList = nullptr;             // 图标列表框EX1_脸型
    IconList* faceCategoryList = nullptr;     // 图标列表框EX1_face类
};
