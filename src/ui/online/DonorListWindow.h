#pragma once

#include "online/OnlineContext.h"

#include <QWidget>

class SkinButton;
class SkinLabel;
class SkinTextBox;

// DonorListWindow "捐赠榜": fetches the donor list anew each time it opens
// and shows it as plain text; a list arriving after the window closed is
// dropped.
class DonorListWindow : public QWidget {
    Q_OBJECT
public:
    DonorListWindow(const OnlineContextPtr& context, QWidget* owner);

    SkinTextBox* donorBox() const { return donors_; }  // 编辑框EX1

private:
    SkinLabel* heading_;     // 标签EX1
    SkinLabel* thanks_;      // 标签EX2
    SkinButton* minimise_;   // 按钮EX3
    SkinButton* close_;      // 按钮EX2
    SkinTextBox* donors_;
};
