#include "app/MessageWindow.h"

#include "platform/Pumping.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinArt.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"
#include "platform/skin/WindowPlace.h"

#include <QLoggingCategory>
#include <QPointer>

// What the program tells the user, for whoever reads its log: off unless
// QT_LOGGING_RULES="mugsmith.messages.info=true".
Q_LOGGING_CATEGORY(shownMessages, "mugsmith.messages", QtWarningMsg)

namespace {

QString u(const char* s) { return QString::fromUtf8(s); }

using skin::place;

}  // namespace

MessageWindow::MessageWindow()
    : QWidget(nullptr, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint) {
    setObjectName("MessageWindow");
    setWindowTitle(u("提示"));
    setAttribute(Qt::WA_DeleteOnClose);
    setFixedSize(380, 244);

    skin_ = place(new PictureBox(this), "窗口EX1", 0, 0, 380, 244);
    skin_->setStretch(true);
    skin_->setPicture(skinart::messageBox(380, 244));

    message_ = place(new SkinLabel(this), "标签EX1", 24, 48, 336, 128);
    message_->setFont(skin::yaheiFont(12));
    message_->setTextColor(skin::kPanel);
    message_->setAlignment(Qt::AlignCenter);
    message_->setWordWrap(true);

    left_ = place(new SkinButton(this), "按钮EX4", 199, 190, 72, 32);
    right_ = place(new SkinButton(this), "按钮EX3", 285, 190, 72, 32);
    minimise_ = place(new SkinButton(this), "按钮EX2", 307, 11, 20, 20);
    minimise_->setPicture(skinart::glyphButton("minimise", 20, 20));
    close_ = place(new SkinButton(this), "按钮EX1", 341, 11, 20, 20);
    close_->setPicture(skinart::glyphButton("close", 20, 20));

    // close() hides the box at once; the deletion follows from the event loop,
    // which is safe from inside the button's own click.
    for (SkinButton* b : {close_, right_, left_}) {
        connect(b, &QPushButton::clicked, this, &QWidget::close);
    }

    skin::centreOverMainWindow(this);
}

void ShowMessage(int autoCloseMs, const QString& rightText, const QString& leftText, const QString& message) {
    qCInfo(shownMessages).noquote() << message;
    QPointer<MessageWindow> box = new MessageWindow();
    box->messageLabel()->setText(message);
    box->rightButton()->setText(rightText);
    box->leftButton()->setText(leftText);
    if (rightText.isEmpty()) box->rightButton()->hide();
    if (leftText.isEmpty()) box->leftButton()->hide();
    box->show();
    if (autoCloseMs < 1) return;
    WaitPumping(autoCloseMs, WaitUnit::Milliseconds);
    // The user may have closed it meanwhile; then there is nothing to do.
    delete box.data();
}
