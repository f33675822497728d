#pragma once

class CaptionBar;
class CaptionColorPanel;
class CaptionEditor;
class SkinButton;
class SkinLabel;

// The caption panes and the controls of MainWindow the caption editing
// works with.
struct CaptionControls {
    SkinButton* clearCaption1Button = nullptr;  // 按钮EX2 "清空文字"
    SkinButton* clearCaption2Button = nullptr;  // 按钮EX3 "清空文字"
    SkinLabel* onlineLabel = nullptr;           // 标签EX5_在线人数
    CaptionBar* captionBar = nullptr;
    CaptionColorPanel* captionColorPanel = nullptr;
    CaptionEditor* captionEditor = nullptr;  // what the caption bar does to the captions
};
