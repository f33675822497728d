#pragma once

#include "online/OnlineContext.h"

#include <QWidget>

class PictureBox;
class QPushButton;
class SkinButton;
class SkinTextBox;

// UpdateWindow "更新内容": announces a new release with the change log and
// the site's new picture; both big buttons open the site and close it.
class UpdateWindow : public QWidget {
    Q_OBJECT
public:
    explicit UpdateWindow(const OnlineContextPtr& context);

    PictureBox* newPicture() const { return picture_; }     // 图片框EX1
    SkinTextBox* changeLogBox() const { return changeLog_; }  // 编辑框EX1日志
    QPushButton* updateButton() const { return update_; }   // 按钮EX4
    QPushButton* updateButton2() const { return update2_; } // 按钮EX5
    bool isClosing() const { return closing_; }

protected:
    void closeEvent(QCloseEvent* e) override;

private:
    bool closing_ = false;
    QPushButton* update_;
    QPushButton* update2_;
    PictureBox* picture_;
    SkinTextBox* changeLog_;
    SkinButton* minimise_;  // 按钮EX3
    SkinButton* close_;     // 按钮EX2
};

// The open UpdateWindow (not yet closed), or null.
UpdateWindow* findUpdateWindow();
