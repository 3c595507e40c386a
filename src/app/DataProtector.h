#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

// Protects small records (the signed-in account) so that only this user on this machine reads
// them back: AES-256-GCM under a random key kept in a file only the user may read (0600).
// The protected form is text: "ovp1:" followed by Base64 of nonce, cipher text and tag.
class DataProtector final {
public:
    // `keyFilePath` empty: the key file of the application-data folder.
    explicit DataProtector(const QString& keyFilePath = QString());

    static QString defaultKeyFilePath();
    static bool isProtected(const QByteArray& text);

    // Empty on failure (no key could be made or read).
    QByteArray protect(const QByteArray& plain) const;
    // Nothing when the text is not in the protected form, was made under another key or was
    // changed.
    std::optional<QByteArray> unprotect(const QByteArray& protectedText) const;

private:
    // The 32-byte key, created on first use; empty when the key file cannot be made.
    QByteArray key() const;
    QByteArray readKey() const;
    QByteArray createKey() const;

    QString m_keyFilePath;
};
