#include "online/NoticeWindow.h"

#include "online/OnlineState.h"
#include "online/OnlineSkin.h"
#include "online/UpdateCheck.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinInputs.h"

#include <QLabel>
#include <QMouseEvent>
#include <QMovie>
#include <QScreen>

#include <algorithm>

using skin::place;

NoticeWindow::NoticeWindow(const std::string& donorText, QTimer* updateTimer, QWidget* owner)
    : QWidget(owner, Qt::Window), updateTimer_(updateTimer) {
    setObjectName("NoticeWindow");
    setAttribute(Qt::WA_DeleteOnClose);
    onlineskin::skinWindow(this, 1085, 647, onlineskin::resourcePicture("notice_background.png"), false);

    donors_ = place(new SkinTextBox(this), "编辑框EX1", 670, 108, 328, 243);
    // The 300 x 200 animation, fitted into the 200 x 130 box in proportion.
    animation_ = place(new QLabel(this), "图片框EX1", 797, 356, 200, 130);
    animation_->setAlignment(Qt::AlignCenter);
    movie_ = new QMovie(onlineskin::resourcePath("notice.gif"), QByteArray(), this);
    movie_->setScaledSize(QSize(195, 130));
    animation_->setMovie(movie_);
    fade_ = new QTimer(this);
    fade_->setObjectName(QString::fromUtf8("时钟1"));
    connect(fade_, &QTimer::timeout, this, &NoticeWindow::fadeTick);

    // Creation: read-only box with the donor list as it is now, animation on.
    donors_->setReadOnly(true);
    donors_->setPlainText(QString::fromStdString(donorText));
    movie_->start();

    // Centred on the screen, where MainWindow opens too.
    if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
}

NoticeWindow::~NoticeWindow() {
    // The one start of the update timer: five seconds after the notice goes.
    if (updateTimer_) updateTimer_->start(5000);
}

void NoticeWindow::mouseDoubleClickEvent(QMouseEvent* e) {
    // A second double-click leaves the running fade alone.
    if (!fade_->isActive()) fade_->start(kFadePeriodMs);
    e->accept();
}

void NoticeWindow::fadeTick() {
    if (opacity_ > 0) {
        opacity_ = std::max(0, opacity_ - kFadeStep);
        setWindowOpacity(opacity_ / 255.0);
        move(x(), y() - kRisePerTick);
    } else {
        fade_->stop();
        close();
    }
}

NoticeWindow* openNoticeWindow(const OnlineContextPtr& context, QWidget* owner, QTimer* updateTimer) {
    std::weak_ptr<OnlineContext> weak = context;
    QObject::connect(updateTimer, &QTimer::timeout, updateTimer, [weak, updateTimer] {
        if (auto c = weak.lock()) updateTimerTick(c, updateTimer);
    });
    auto* w = new NoticeWindow(context->state.DonorText, updateTimer, owner);
    w->show();
    // The owner usually shows after its creation ends; stay above it.
    QTimer::singleShot(0, w, [w] { w->raise(); });
    return w;
}
