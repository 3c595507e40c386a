#pragma once

#include <QSslConfiguration>
#include <QSslSocket>

namespace ObjectStore {

// How an OssClient reaches the store. The defaults are those of a real deployment: the bucket
// in the host name, HTTPS with the peer verified against the system's trust store.
struct ClientConfiguration {
    ClientConfiguration();

    // "https://host/bucket/key" instead of "https://bucket.host/key" (a local test store).
    bool pathStyle = false;
    // TLS 1.2 or later, peer verified; callers may add CA certificates, never lower the check.
    QSslConfiguration sslConfiguration;
    // A call fails when nothing moved on its connection for this long.
    int requestTimeoutMs = 60000;
    int connectTimeoutMs = 15000;
};

} // namespace ObjectStore
