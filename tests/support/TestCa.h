#pragma once

#include <QByteArray>
#include <QList>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QString>

// A throw-away certificate authority for tests, made fresh in memory (EC P-256, valid for a day):
// a trusted CA with a leaf for 127.0.0.1 and localhost, a leaf of the same CA for another host
// name, and a second CA nobody trusts with a leaf for 127.0.0.1.
class TestCa final {
public:
    struct Identity {
        QSslCertificate certificate;
        QSslKey key;
        QSslCertificate issuer;
    };

    TestCa();

    QSslCertificate caCertificate() const { return m_ca; }
    QByteArray caPem() const { return m_ca.toPem(); }
    // Leaf for 127.0.0.1 and localhost, issued by the trusted CA.
    const Identity& leaf() const { return m_leaf; }
    // Leaf of the trusted CA for "wrong.invalid" only.
    const Identity& wrongNameLeaf() const { return m_wrongName; }
    // Leaf for 127.0.0.1 and localhost issued by the untrusted CA.
    const Identity& untrustedLeaf() const { return m_untrusted; }

    // Writes the trusted CA certificate as PEM; false when the file cannot be written.
    bool writeCaFile(const QString& path) const;
    // Server side TLS settings presenting the identity (TLS 1.2 or later, no client certificate).
    static QSslConfiguration serverConfiguration(const Identity& identity);
    // Client side settings trusting only the trusted CA.
    QSslConfiguration clientConfiguration() const;

private:
    QSslCertificate m_ca;
    Identity m_leaf;
    Identity m_wrongName;
    Identity m_untrusted;
};
