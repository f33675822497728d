#pragma once

#include <QWidget>

class SkinButton;
class SkinLabel;
class SkinTextBox;

// The built-in release history, newest first.
QString releaseHistoryText();

// LogWindow "日志": the release history in a read-only box.
class LogWindow : public QWidget {
    Q_OBJECT
public:
    explicit LogWindow(QWidget* parent = nullptr);

    SkinTextBox* historyBox() const { return history_; }  // 编辑框EX1日志

private:
    SkinLabel* title_;       // 标签EX2
    SkinTextBox* history_;
    SkinButton* minimise_;   // 按钮EX3
    SkinButton* close_;      // 按钮EX2
};
