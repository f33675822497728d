#pragma once

#include "online/OnlineContext.h"

#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <string>

class PictureBox;
class QLabel;
class QMovie;
class SkinTextBox;

// NoticeWindow: the start-up notice over MainWindow with the donor list and
// an animation. A double-click fades it out (17 steps of 50 ms, each 15 less
// opacity and 50 px higher) and closes it on the 18th tick; its end starts
// MainWindow's one-shot update timer.
class NoticeWindow : public QWidget {
    Q_OBJECT
public:
    // `donorText` is shown as it is now; it is not filled in later.
    NoticeWindow(const std::string& donorText, QTimer* updateTimer, QWidget* owner);
    ~NoticeWindow() override;

    static constexpr int kFadeStep = 15;       // of 255
    static constexpr int kRisePerTick = 50;    // pixels
    static constexpr int kFadePeriodMs = 50;

    int opacity() const { return opacity_; }  // 0 invisible .. 255 opaque
    SkinTextBox* donorBox() const { return donors_; }  // 编辑框EX1
    QLabel* animation() const { return animation_; }   // 图片框EX1
    QMovie* movie() const { return movie_; }
    QTimer* fadeTimer() const { return fade_; }        // 时钟1

protected:
    void mouseDoubleClickEvent(QMouseEvent* e) override;

private:
    SkinTextBox* donors_;
    QLabel* animation_;
    QMovie* movie_;
    QTimer* fade_;
    QPointer<QTimer> updateTimer_;
    int opacity_ = 255;

    void fadeTick();
};

// The last step of MainWindow's creation: the notice with the donor list as
// it is now, owned by `owner`; its end starts `updateTimer`, whose tick runs
// the use count and the automatic update check.
NoticeWindow* openNoticeWindow(const OnlineContextPtr& context, QWidget* owner, QTimer* updateTimer);
