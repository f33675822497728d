#pragma once

#include <QImage>
#include <QString>

// The three built-in payment code pictures and their integrity check.
enum class PaymentService { WeChat, QQ, Alipay };

QImage paymentCodePicture(PaymentService service);

// True when each of the three payment pictures in `folder` (file names
// pay_wechat.png, pay_qq.png, pay_alipay.png) has its recorded SHA-256.
// The default folder is the built-in one.
bool paymentCodesIntact(const QString& folder = {});
