/*
 * Builds the donor window and fills its text box from the site without blocking the UI. The
 * constructor lays out the controls and starts a worker, which fetches the text and posts it back
 * to the UI thread; until then the box stays empty.
 */
#include "online/DonorListWindow.h"

#include "online/OnlineSkin.h"
#include "online/SiteText.h"
#include "platform/Workers.h"
#include "platform/skin/Place.h"
#include "platform/skin/SkinButton.h"
#include "platform/skin/SkinInputs.h"
#include "platform/skin/SkinLabel.h"
#include "platform/skin/SkinTheme.h"

#include <QPointer>

using skin::place;

DonorListWindow::DonorListWindow(const OnlineContextPtr& context, QWidget* owner) : QWidget(owner, Qt::Window) {
    setObjectName("DonorListWindow");
    setWindowTitle(QString::fromUtf8("捐赠榜"));
    setAttribute(Qt::WA_DeleteOnClose);
    onlineskin::skinWindow(this, 587, 346);

    heading_ = place(new SkinLabel(this, QString::fromUtf8("捐赠名单")), "标签EX1", 34, 11, 80, 32);
    heading_->setFont(skin::yaheiFont(14, true));
    thanks_ = place(new SkinLabel(this, QString::fromUtf8("感恩每一个支持我的人，谢谢你们~(*＾-＾*)")), "标签EX2",
                    128, 16, 346, 24);
    minimise_ = onlineskin::minimiseButton(this, "按钮EX3", 496, 16);
    close_ = onlineskin::closeButton(this, "按钮EX2", 536, 16);
    donors_ = place(new SkinTextBox(this), "编辑框EX1", 15, 51, 553, 272);

    // Creation: read-only box, then the list from the site.
    donors_->setReadOnly(true);
    const std::string url = context->endpoints.SiteBase + "/jzmd.txt";
    // Closing the window deletes it together with this box, and the QPointer then turns null. It
    // is tested in the posted step, on the UI thread where the box is deleted, and the worker
    // captures neither `this` nor the context.
    QPointer<SkinTextBox> box = donors_;
    startWorker([url, box] {
        std::string text = fetchSiteText(url);
        postToUi([box, text = std::move(text)] {
            if (box) box->setPlainText(QString::fromStdString(text));
        });
    });
}
