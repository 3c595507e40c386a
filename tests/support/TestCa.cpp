/*
 * Makes EC keys and certificates in memory with OpenSSL and hands them to Qt as PEM text. The
 * constructor makes two CAs and three leaves; a CA has to exist before its leaves, which take
 * their issuer name, key identifier and signature from it. The OpenSSL objects are freed when the
 * constructor ends, so the CA keys are gone by then and no further leaf can be issued.
 */
#include "TestCa.h"

#include <QFile>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <memory>

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

// The pointer leads into the BIO's own buffer, so the bytes are copied before the BIO is freed.
QByteArray bioBytes(BIO* bio)
{
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return QByteArray(data, int(size));
}

void addExtension(X509* cert, X509* issuer, int nid, const char* value)
{
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    // Values such as "hash" are worked out from the certificates in the context. A value that does
    // not parse gives null, and the extension is left out.
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    if (ext) {
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
}

// A certificate for `key` named `commonName`, signed by issuerKey (self-signed when issuer is null).
Cert makeCertificate(EVP_PKEY* key, const char* commonName, X509* issuer, EVP_PKEY* issuerKey, const char* altNames)
{
    // Counts on across TestCa objects, so certificates of one issuer do not share a serial number.
    static long serial = 1;
    Cert cert(X509_new());
    // The field counts from zero: 2 means version 3, which extensions require.
    X509_set_version(cert.get(), 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), 24 * 3600);
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("Orvendel tests"), -1,
                               -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    // A self-signed certificate is its own signer, so its subject has to be complete before this
    // point.
    X509* signer = issuer ? issuer : cert.get();
    X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
    addExtension(cert.get(), signer, NID_subject_key_identifier, "hash");
    if (issuer) {
        // Refers to the signer's subject key identifier, which the CA received when it went
        // through this function itself.
        addExtension(cert.get(), signer, NID_authority_key_identifier, "keyid:always");
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:FALSE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,digitalSignature,keyEncipherment");
        addExtension(cert.get(), signer, NID_ext_key_usage, "serverAuth");
        addExtension(cert.get(), signer, NID_subject_alt_name, altNames);
    } else {
        addExtension(cert.get(), signer, NID_basic_constraints, "critical,CA:TRUE");
        addExtension(cert.get(), signer, NID_key_usage, "critical,keyCertSign,cRLSign");
    }
    // Signing comes last because the signature covers the fields and extensions set above.
    X509_sign(cert.get(), issuerKey ? issuerKey : key, EVP_sha256());
    return cert;
}

QSslCertificate toQt(X509* cert)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_X509(bio.get(), cert);
    return QSslCertificate(bioBytes(bio.get()), QSsl::Pem);
}

QSslKey toQt(EVP_PKEY* key)
{
    Bio bio(BIO_new(BIO_s_mem()));
    PEM_write_bio_PrivateKey_traditional(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    return QSslKey(bioBytes(bio.get()), QSsl::Ec, QSsl::Pem);
}

constexpr const char* kLocalNames = "IP:127.0.0.1,DNS:localhost";

} // namespace

TestCa::TestCa()
{
    Pkey caKey(EVP_EC_gen("P-256"));
    Cert ca = makeCertificate(caKey.get(), "Orvendel Test CA", nullptr, nullptr, nullptr);
    m_ca = toQt(ca.get());

    Pkey leafKey(EVP_EC_gen("P-256"));
    Cert leaf = makeCertificate(leafKey.get(), "127.0.0.1", ca.get(), caKey.get(), kLocalNames);
    m_leaf = {toQt(leaf.get()), toQt(leafKey.get()), m_ca};

    Pkey wrongKey(EVP_EC_gen("P-256"));
    // Chains to the trusted CA, so a client has just the host name to object to.
    Cert wrong = makeCertificate(wrongKey.get(), "wrong.invalid", ca.get(), caKey.get(), "DNS:wrong.invalid");
    m_wrongName = {toQt(wrong.get()), toQt(wrongKey.get()), m_ca};

    Pkey otherCaKey(EVP_EC_gen("P-256"));
    Cert otherCa = makeCertificate(otherCaKey.get(), "Untrusted Test CA", nullptr, nullptr, nullptr);
    Pkey otherKey(EVP_EC_gen("P-256"));
    // Carries the right names, so what fails here is the trust in its CA.
    Cert other = makeCertificate(otherKey.get(), "127.0.0.1", otherCa.get(), otherCaKey.get(), kLocalNames);
    m_untrusted = {toQt(other.get()), toQt(otherKey.get()), toQt(otherCa.get())};
}

bool TestCa::writeCaFile(const QString& path) const
{
    QFile file(path);
    // A short write counts as failure too.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(caPem()) == caPem().size();
}

QSslConfiguration TestCa::serverConfiguration(const Identity& identity)
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // The server presents its own certificate first, then the issuer's.
    config.setLocalCertificateChain({identity.certificate, identity.issuer});
    config.setPrivateKey(identity.key);
    config.setPeerVerifyMode(QSslSocket::VerifyNone);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}

QSslConfiguration TestCa::clientConfiguration() const
{
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    // Replaces the default CA list instead of adding to it, so certificates from public CAs are
    // refused as well.
    config.setCaCertificates({m_ca});
    config.setPeerVerifyMode(QSslSocket::VerifyPeer);
    config.setProtocol(QSsl::TlsV1_2OrLater);
    return config;
}
