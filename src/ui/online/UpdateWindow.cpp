#include "online/UpdateWindow.h"

#include "online/OnlineSkin.h"
#include "online/SimpleHttpGet.h"
#include "platform/Workers.h"
#include "platform/skin/PictureBox.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>

using skin::place;

namespace {

// The big buttons' faces and words are part of the background picture; the
// buttons themselves only take the click.
QPushButton* bigButton(QWidget* window, const char* designName, int left, int top) {
    auto* b = place(new QPushButton(window), designName, left, top, 147, 48);
    b->setFlat(true);
    b->setCursor(Qt::PointingHandCursor);
    b->setStyleSheet("QPushButton { background: transparent; border: none; }"
                     "QPushButton:hover { background: rgba(255, 255, 255, 40); border-radius: 10px; }");
    return b;
}

}  // namespace

UpdateWindow::UpdateWindow(const OnlineContextPtr& context) : QWidget(nullptr, Qt::Window) {
    setObjectName("UpdateWindow");
    setWindowTitle(QString::fromUtf8("更新内容"));
    setAttribute(Qt::WA_DeleteOnClose);
    onlineskin::skinWindow(this, 731, 469, onlineskin::resourcePicture("update_background.png"));

    update_ = bigButton(this, "按钮EX4", 58, 199);
    update2_ = bigButton(this, "按钮EX5", 58, 288);
    picture_ = place(new PictureBox(this), "图片框EX1", 275, 112, 391, 227);
    changeLog_ = place(new SkinTextBox(this), "编辑框EX1日志", 592, 352, 116, 48);
    minimise_ = onlineskin::minimiseButton(this, "按钮EX3", 641, 24);
    close_ = onlineskin::closeButton(this, "按钮EX2", 681, 24);

    std::weak_ptr<OnlineContext> weak = context;
    for (QPushButton* b : {update_, update2_}) {
        connect(b, &QPushButton::clicked, this, [this, weak] {
            if (auto c = weak.lock()) c->openUrl(c->endpoints.SiteBase);
            close();
        });
    }

    // Creation: read-only change log, and the new picture from the site.
    changeLog_->setReadOnly(true);
    const std::string url = context->endpoints.SiteBase + "/newpic/new.jpg";
    QPointer<PictureBox> box = picture_;
    startWorker([url, box] {
        auto bytes = simpleHttpGet(url);
        if (!bytes || bytes->empty()) return;
        postToUi([box, bytes = QByteArray::fromStdString(*bytes)] {
            if (box) box->setPictureBytes(bytes);
        });
    });
}

void UpdateWindow::closeEvent(QCloseEvent* e) {
    closing_ = true;
    QWidget::closeEvent(e);
}

UpdateWindow* findUpdateWindow() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // A closed window lingers until the event loop deletes it.
        if (auto* u = qobject_cast<UpdateWindow*>(w); u && !u->isClosing()) return u;
    }
    return nullptr;
}
