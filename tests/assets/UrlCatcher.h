#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in as the desktop's URL handler and records what would be opened.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> urls;
public slots:
    void open(const QUrl& url) { urls.push_back(url); }
};
