/*
 * Supplies the raw key for checking update signatures, with a settings override that is compiled
 * in only on request.
 */
#include "app/update/UpdateKey.h"

#include <QSettings>

namespace {

constexpr char kCompiledKey[] = "OsdYyn/bOziPQ6MXseWmuc/CnGLExwjPRIbCe4XCQUw=";

} // namespace

QByteArray UpdateKey::publicKey(const QString& deployIni)
{
#ifdef ORV_UPDATE_KEY_FROM_DEPLOY
    const QSettings settings(deployIni, QSettings::IniFormat);
    const QString text = settings.value(QStringLiteral("Update/PublicKey")).toString();
    if (!text.isEmpty()) {
        // Strict decoding gives an empty array on a bad character, and the size test catches a
        // wrong length. Only an absent or empty setting falls through to the compiled key.
        const QByteArray key = QByteArray::fromBase64(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
        return key.size() == 32 ? key : QByteArray();
    }
#else
    Q_UNUSED(deployIni)
#endif
    return QByteArray::fromBase64(kCompiledKey);
}
