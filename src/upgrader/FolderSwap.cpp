/*
 * Exchanges two folders by renaming, so no file contents are copied. A swap parks the installation
 * under a spare name kept in m_old; while that is set, rollBack() or removeOld() has something to
 * act on, and success in either clears it.
 */
#include "upgrader/FolderSwap.h"

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cstdio>

namespace {

bool renamePath(const QString& from, const QString& to)
{
    // rename(2) directly: QDir::rename may fall back to copying, which is not atomic.
    return std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
}

} // namespace

QString FolderSwap::freeSibling(const QString& folder, const QString& tag)
{
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    for (;;) {
        QString suffix;
        // sizeof counts the terminating zero, hence the -1: indexes run from 0 to 61.
        for (int i = 0; i < 6; ++i)
            suffix.append(QLatin1Char(letters[QRandomGenerator::global()->bounded(int(sizeof(letters) - 1))]));
        const QString candidate = folder + QLatin1Char('.') + tag + QLatin1Char('-') + suffix;
        // exists() follows links and reports a dangling one as absent, so links are tested
        // separately.
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

bool FolderSwap::swap(const QString& folder, const QString& fresh)
{
    m_folder = folder;
    m_old = freeSibling(folder, QStringLiteral("old"));
    if (!renamePath(folder, m_old)) {
        m_error = QStringLiteral("cannot move the installation aside");
        m_old.clear();
        return false;
    }
    // Between the two renames nothing exists under folder. If this one fails the first is undone,
    // and m_old stays set only when that fails too.
    if (!renamePath(fresh, folder)) {
        m_error = QStringLiteral("cannot move the new installation in place");
        if (!renamePath(m_old, folder))
            m_error += QStringLiteral("; the old one stays at ") + m_old;
        else
            m_old.clear();
        return false;
    }
    return true;
}

bool FolderSwap::rollBack()
{
    if (m_old.isEmpty())
        return false;
    const QString failed = freeSibling(m_folder, QStringLiteral("failed"));
    if (!renamePath(m_folder, failed))
        return false;
    // When the old folder cannot return, the new one goes back and m_old still names the old.
    if (!renamePath(m_old, m_folder)) {
        renamePath(failed, m_folder);
        return false;
    }
    QDir(failed).removeRecursively();
    m_old.clear();
    return true;
}

bool FolderSwap::removeOld()
{
    if (m_old.isEmpty())
        return true;
    const bool removed = QDir(m_old).removeRecursively();
    if (removed)
        m_old.clear();
    return removed;
}
