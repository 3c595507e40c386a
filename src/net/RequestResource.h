// Minimal form until the request layer is built: the service environment singleton.
#pragma once

#include <QByteArray>
#include <QMap>
#include <QObject>

#include <memory>

// Which services to talk to and the headers every request carries.
class RequestResource final : public QObject {
    Q_OBJECT
public:
    static std::shared_ptr<RequestResource> instance();

    RequestResource();
    Q_DISABLE_COPY_MOVE(RequestResource)

    bool isTestEnv() const { return m_testEnv; }
    // Writes the choice into "network.ini"; ensureTestEnvFile selects test only when that file is missing.
    void setTestEnv(bool test);
    void ensureTestEnvFile();
    QMap<QByteArray, QByteArray> commonHeaders() const { return m_headers; }
    void setHeader(const QByteArray& name, const QByteArray& value) { m_headers.insert(name, value); }

private:
    bool m_testEnv = false;
    QMap<QByteArray, QByteArray> m_headers;
};
