#pragma once

#include <QList>
#include <QObject>
#include <QUrl>

// Stands in for the browser: install with QDesktopServices::setUrlHandler(scheme, &catcher,
// "open") and every URL the program opens lands in `opened`.
class UrlCatcher final : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened << url; }
};
