#pragma once

#include "LocalService.h"
#include "app/ToolUtil.h"

#include <lintaro/Lintaro.h>

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>
#include <QStringList>

// Serves a pack of the OCR languages English does not cover, as stand-in files (English, which
// the scans need, is the system's), and pins its hash in the deploy settings as a release would.
// The pack is built in `folder`.
inline bool serveOcrPack(LocalService& service, LocalServiceEnvironment& environment, const QString& folder)
{
    const QString packFolder = folder + QStringLiteral("/pack");
    QDir().mkpath(packFolder);
    QStringList names;
    for (int i = 0; i < lintaro::languageCount(); ++i) {
        const QString code = QString::fromLatin1(lintaro::tesseractCode(lintaro::languageName(i)));
        if (code == QLatin1String("eng"))
            continue;
        QFile file(packFolder + QLatin1Char('/') + code + QStringLiteral(".traineddata"));
        if (!file.open(QIODevice::WriteOnly) || file.write("data of " + code.toLatin1()) <= 0)
            return false;
        names << code + QStringLiteral(".traineddata");
    }
    const QString archive = folder + QStringLiteral("/ocr.7z");
    QProcess zip;
    zip.setWorkingDirectory(packFolder);
    zip.start(QStringLiteral("/usr/bin/7z"), QStringList{QStringLiteral("a"), archive} + names);
    if (!zip.waitForFinished(60000) || zip.exitCode() != 0)
        return false;
    QFile file(archive);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray data = file.readAll();
    service.routeOcrPack(archive, ToolUtil::crc64(0, data.constData(), data.size()));
    environment.setDeployValue(QStringLiteral("Ocr/PackHost"), service.baseUrl(LocalService::Host::Update));
    environment.setDeployValue(QStringLiteral("Ocr/PackSha256"),
                               QString::fromLatin1(QCryptographicHash::hash(data, QCryptographicHash::Sha256).toHex()));
    return true;
}
