#include "mainwindow/PrefixFileRecovery.h"

#include "app/FileReplace.h"
#include "app/TempCopyRegistry.h"

#include <QDateTime>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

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

    // Written beside the document, synced and renamed over it: the document is either the old
    // file or the whole copy, never a part; its mode, owner and link stay.
    QString cause;
    if (!FileReplace::replaceWithCopy(document, copy, &cause)) {
        qWarning() << "cannot put working copy in place:" << copy << document << cause;
        return Outcome::Failed;
    }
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
        const QString autoCopy = tempCopyFilePath(document, AutoSaveCopyPrefix);
        // Taken before the working copy goes in place, which gives the document a new time.
        const QDateTime saved = std::max(QFileInfo(document).lastModified(),
                                         QFileInfo(tempCopyFilePath(document, WorkingCopyPrefix)).lastModified());
        restoreWorkingCopy(document);
        const QFileInfo autoInfo(autoCopy);
        if (!autoInfo.exists())
            continue;
        // Work saved after the auto-save copy is newer than the copy: the copy has nothing to offer.
        if (saved.isValid() && autoInfo.lastModified() <= saved) {
            qInfo() << "auto-save copy older than the saved work, removed:" << autoCopy;
            QFile::remove(autoCopy);
            continue;
        }
        autoSaveCopies.append(autoCopy);
    }
    return autoSaveCopies;
}
