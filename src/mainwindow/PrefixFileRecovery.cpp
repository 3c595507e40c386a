#include "mainwindow/PrefixFileRecovery.h"

#include "app/TempCopyRegistry.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

bool PrefixFileRecovery::looksLikeWholePdf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    if (file.read(5) != "%PDF-")
        return false;
    const qint64 tail = qMin<qint64>(1024, file.size());
    if (!file.seek(file.size() - tail))
        return false;
    return file.read(tail).contains("%%EOF");
}

PrefixFileRecovery::Outcome PrefixFileRecovery::restoreWorkingCopy(const QString& document)
{
    const QString copy = tempCopyFilePath(document, WorkingCopyPrefix);
    const QFileInfo copyInfo(copy);
    if (!copyInfo.exists())
        return Outcome::NoCopy;
    if (!looksLikeWholePdf(copy)) {
        qWarning() << "working copy is not a whole PDF file, kept:" << copy << "for" << document;
        return Outcome::Damaged;
    }
    const QFileInfo documentInfo(document);
    if (documentInfo.exists() && !documentInfo.isFile()) {
        qWarning() << "no file where the document was, working copy kept:" << document << copy;
        return Outcome::Failed;
    }
    if (documentInfo.exists() && documentInfo.lastModified() > copyInfo.lastModified()) {
        qWarning() << "document changed after its working copy, both kept:" << document << copy;
        return Outcome::DocumentNewer;
    }

    // QSaveFile writes beside the document, syncs and renames over it: the document is either
    // the old file or the whole copy, never a part.
    QFile source(copy);
    QSaveFile target(document);
    if (!source.open(QIODevice::ReadOnly) || !target.open(QIODevice::WriteOnly)) {
        qWarning() << "cannot put working copy in place:" << copy << document << target.errorString();
        return Outcome::Failed;
    }
    while (!source.atEnd()) {
        const QByteArray chunk = source.read(1 << 20);
        if (chunk.isEmpty() || target.write(chunk) != chunk.size()) {
            target.cancelWriting();
            break;
        }
    }
    if (source.error() != QFileDevice::NoError || !target.commit()) {
        qWarning() << "cannot put working copy in place:" << copy << document << target.errorString();
        return Outcome::Failed;
    }
    source.close();
    if (!QFile::remove(copy))
        qWarning() << "working copy put in place but not removed:" << copy;
    qInfo() << "init temp file:" << copy << "cover file:" << document;
    return Outcome::Restored;
}

QStringList PrefixFileRecovery::recover(const QStringList& documents, const OpenCheck& isOpen)
{
    QStringList autoSaveCopies;
    for (const QString& document : documents) {
        if (document.isEmpty() || (isOpen && isOpen(document)))
            continue;
        restoreWorkingCopy(document);
        const QString autoCopy = tempCopyFilePath(document, AutoSaveCopyPrefix);
        if (QFileInfo::exists(autoCopy))
            autoSaveCopies.append(autoCopy);
    }
    return autoSaveCopies;
}
