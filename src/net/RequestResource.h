#pragma once

#include <QMap>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QString>

#include <atomic>
#include <memory>

class QNetworkRequest;
class QUrl;

// Which services the program talks to (test or production environment), the headers every
// request carries, the TLS settings of every request and how a URL is put together.
// Created on first use; the environment file is read once, by the constructor.
class RequestResource final : public QObject {
    Q_OBJECT
public:
    // Never null.
    static std::shared_ptr<RequestResource> instance();

    RequestResource();
    Q_DISABLE_COPY_MOVE(RequestResource)

    bool isTestEnv() const { return m_isTest; }
    // Selects the environment and stores "test" or "produce"; write failures are not reported.
    void setTestEnv(bool test);
    // Only when there is no environment file yet: selects the test environment and stores it.
    void ensureTestEnvFile();
    QString configPath() const { return m_configPath; }

    // Base URLs of the current environment, read at each call.
    QString apiBaseUrl() const;
    QString accountBaseUrl() const;

    // Replaces the entries of the same names; other entries stay.
    void setHeaders(const QMap<QString, QString>& map);
    QMap<QString, QString> headers() const;
    // Sets every common header in name order, then "Content-Type" when contentType is not empty.
    void applyHeaders(QNetworkRequest& request, const QString& contentType) const;
    // TLS 1.2 or later with the peer verified (the deployment's test CA trusted too), HTTP/1.1.
    static void applyTlsSettings(QNetworkRequest& request);
    // Whether a request to url may carry "Authorization": https to the API host and port of the
    // current environment only.
    bool mayCarryAuthorization(const QUrl& url) const;

    // path, or path "?" key=value pairs in key order, each percent-encoded as a query component.
    static QString buildUrl(const QString& path, const QMap<QString, QString>& query);

private:
    std::atomic<bool> m_isTest = false;
    QString m_configPath;
    mutable QMutex m_mutex; // the header map; tasks are made on transfer threads too
    QMap<QString, QString> m_headers;
};
