#pragma once

#include <QString>
#include <QWidget>

class PictureBox;
class SkinButton;
class SkinLabel;

// The program's own message box: borderless, 380 x 244, always on top and
// owned by no window. Each of its three active buttons destroys it.
class MessageWindow : public QWidget {
    Q_OBJECT
public:
    MessageWindow();

    SkinLabel* messageLabel() const { return message_; }  // 标签EX1
    SkinButton* leftButton() const { return left_; }      // 按钮EX4
    SkinButton* rightButton() const { return right_; }    // 按钮EX3

private:
    PictureBox* skin_;
    SkinLabel* message_;
    SkinButton* left_;
    SkinButton* right_;
    SkinButton* minimise_;  // 按钮EX2: looks like a minimise button, does nothing
    SkinButton* close_;     // 按钮EX1
};

// Shows a message box with the message and the two button texts (an empty
// text hides its button). With autoCloseMs >= 1 it waits that long while
// dispatching events and then destroys the box if the user has not closed it
// already; with less than 1 it returns at once and the box stays until one of
// its buttons is clicked. It does not report which button was clicked.
void ShowMessage(int autoCloseMs, const QString& rightText, const QString& leftText, const QString& message);
