/*
 * Starts from Qt's default TLS settings, then demands TLS 1.2 or later and a verified peer.
 */
#include "objectstore/ClientConfiguration.h"

namespace ObjectStore {

ClientConfiguration::ClientConfiguration() : sslConfiguration(QSslConfiguration::defaultConfiguration())
{
    sslConfiguration.setProtocol(QSsl::TlsV1_2OrLater);
    sslConfiguration.setPeerVerifyMode(QSslSocket::VerifyPeer);
}

} // namespace ObjectStore
