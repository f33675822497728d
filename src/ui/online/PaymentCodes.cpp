/*
 * Pairs each payment service with a picture file and its recorded digest in one table that both
 * functions walk. paymentCodePicture loads without checking the digest, which is why
 * SettingsWindow::showCode calls paymentCodesIntact before it.
 */
#include "online/PaymentCodes.h"

#include "online/OnlineSkin.h"

#include <QCryptographicHash>
#include <QFile>

namespace {

struct Code {
    PaymentService service;
    const char* file;
    // SHA-256 of the committed picture (tools/make-online-pictures.sh prints it).
    const char* sha256;
};

constexpr Code kCodes[] = {
    {PaymentService::WeChat, "pay_wechat.png", "5d4924704032603e176bed579b248716687f8d4407f8962a00f41baa95a3379f"},
    {PaymentService::QQ, "pay_qq.png", "c6e06b769d8c87b4910519095c26e7618832b3a936f79397c9ddab9a3a69a390"},
    {PaymentService::Alipay, "pay_alipay.png", "fcb076a4228846af281bf22e86d85bf973dda4370790080a493e31434cf9ce44"},
};

}  // namespace

QImage paymentCodePicture(PaymentService service) {
    for (const Code& c : kCodes) {
        if (c.service == service) return onlineskin::resourcePicture(QString::fromLatin1(c.file));
    }
    return {};
}

bool paymentCodesIntact(const QString& folder) {
    for (const Code& c : kCodes) {
        const QString name = QString::fromLatin1(c.file);
        QFile file(folder.isEmpty() ? onlineskin::resourcePath(name) : folder + "/" + name);
        // A picture that cannot be opened counts as altered, so the whole check fails.
        if (!file.open(QIODevice::ReadOnly)) return false;
        const QByteArray digest = QCryptographicHash::hash(file.readAll(), QCryptographicHash::Sha256).toHex();
        // The digests are compared as text, and toHex writes lowercase, so the table's entries
        // must be lowercase too.
        if (digest != QByteArray(c.sha256)) return false;
    }
    return true;
}
