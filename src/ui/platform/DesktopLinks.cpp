#include "platform/DesktopLinks.h"

#include <QDesktopServices>
#include <QString>
#include <QUrl>

const char* const kNoBrowserMessage = "打不开链接：没有找到浏览器";
const char* const kNoFileBrowserMessage = "打不开文件夹：没有找到文件管理器";

bool openLink(const std::string& url, const Notifier& notify) {
    if (QDesktopServices::openUrl(QUrl(QString::fromStdString(url)))) return true;
    if (notify) notify(kNoBrowserMessageMs, QString(), QString(), QString::fromUtf8(kNoBrowserMessage));
    return false;
}

bool openFolder(const std::string& path, const Notifier& notify) {
    if (QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path) + "/"))) return true;
    if (notify) notify(kNoBrowserMessageMs, QString(), QString(), QString::fromUtf8(kNoFileBrowserMessage));
    return false;
}
