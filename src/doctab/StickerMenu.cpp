/*
 * Unpacks the sticker package when needed and wraps the resulting picker in a popup menu. The
 * constructor compares the package's MD5 with the one stored in the library: a match loads the
 * content directly, otherwise the library is emptied and unpacked in a separate process whose end
 * triggers the loading. A pick is stored in m_selected before the menu closes, and the closing
 * itself reports it.
 */
#include "doctab/StickerMenu.h"

#include "app/PrivateFiles.h"
#include "app/ZipCompress.h"
#include "doctab/StickerMenuWidget.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QWidgetAction>

namespace {

const char kMenuSheet[] = "QMenu#StickerMenu { background: #FFFFFF; border: 1px solid #D5D9DF; padding: 0px; }";

QString& packageOverride()
{
    static QString path;
    return path;
}

// The checksum lies inside the library folder, so removing the library removes its mark too. An
// unpacking cut short therefore leaves no checksum that could match on the next start.
QString checksumFile()
{
    return StickerMenuWidget::libraryFolder() + QStringLiteral("/cksum");
}

} // namespace

StickerMenu::StickerMenu(QWidget* parent) : QMenu(parent)
{
    // The style sheet selects the menu by this object name.
    setObjectName(QStringLiteral("StickerMenu"));
    setStyleSheet(QString::fromLatin1(kMenuSheet));
    // Connected here rather than with the content: a menu still empty (package missing or still
    // unpacking) must also give the sticker tool back when it closes.
    connect(this, &QMenu::aboutToShow, this, [this] { m_selected.clear(); });
    connect(this, &QMenu::aboutToHide, this, [this] { emit ToStickerSelected(m_selected); });
    prepareResources();
}

StickerMenu::~StickerMenu() = default;

StickerMenuWidget* StickerMenu::stickerWidget() const
{
    return m_widget;
}

QString StickerMenu::packagePath()
{
    if (!packageOverride().isEmpty())
        return packageOverride();
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString besideProgram = programFolder + QStringLiteral("/res/stickers.zip");
    const QString installed = programFolder + QStringLiteral("/../share/orvendel/res/stickers.zip");
    if (!QFileInfo::exists(besideProgram) && QFileInfo::exists(installed))
        return QDir::cleanPath(installed);
    // Also returned when neither file exists; opening it then fails and the checksum comes out
    // empty.
    return besideProgram;
}

void StickerMenu::setPackagePath(const QString& path)
{
    packageOverride() = path;
}

QString StickerMenu::packageChecksum(const QString& path)
{
    QFile file(path);
    QCryptographicHash hash(QCryptographicHash::Md5);
    if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file))
        return {};
    return QString::fromLatin1(hash.result().toHex());
}

void StickerMenu::prepareResources()
{
    // Kept in a member because writeChecksum needs it later, after the unpacking has ended.
    m_hash = packageChecksum(packagePath());
    if (m_hash.isEmpty()) {
        qWarning() << "Cannot check Stickers";
        return;
    }
    const QString library = StickerMenuWidget::libraryFolder();
    QFile stored(checksumFile());
    if (QFileInfo(library).isDir() && stored.open(QIODevice::ReadOnly) && stored.readAll() == m_hash.toLatin1()) {
        OnLoadResource();
        return;
    }
    // Closed before the folder goes: Windows does not delete a file that is still open.
    stored.close();
    QDir(library).removeRecursively();
    PrivateFiles::makeFolder(library);
    // The package carries its own "stickers" folder, so it unpacks into the data folder itself.
    auto* zip = new ZipCompress(true, this);
    connect(zip, &ZipCompress::ToOperationFinished, this, &StickerMenu::onUnpackFinished);
    zip->extract(packagePath(), QFileInfo(library).absolutePath());
}

void StickerMenu::onUnpackFinished(int exitCode, QProcess::ExitStatus exitStatus)
{
    // Only a complete library is marked good: anything else is unpacked again on the next start.
    const bool complete = exitStatus == QProcess::NormalExit && exitCode == 0 &&
                          QFileInfo(StickerMenuWidget::libraryFolder() + QStringLiteral("/stickers.json")).isFile();
    // 7-Zip gives the pictures the usual modes; in the data folder they are the user's alone.
    QDirIterator unpacked(StickerMenuWidget::libraryFolder(), QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden,
                          QDirIterator::Subdirectories);
    while (unpacked.hasNext()) {
        const QFileInfo entry(unpacked.next());
        // Setting permissions follows a link and would change its target. Folders also get the
        // execute bit, without which their owner could not enter them.
        if (!entry.isSymLink())
            QFile::setPermissions(entry.filePath(), entry.isDir()
                                                        ? QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner
                                                        : QFile::ReadOwner | QFile::WriteOwner);
    }
    if (!complete)
        qWarning() << "Stickers were not unpacked, 7-Zip exit code" << exitCode;
    else if (!writeChecksum())
        qWarning() << "Cannot store the stickers checksum:" << checksumFile();
    // Called after a failure as well: the picker is then built from whatever is on disk, and stays
    // empty without a readable "stickers.json".
    OnLoadResource();
}

// QSaveFile writes to a temporary file and puts it in place on commit, so a partly written
// checksum does not appear under the real name. commit also returns false when the write before it
// failed.
bool StickerMenu::writeChecksum() const
{
    QSaveFile file(checksumFile());
    if (!file.open(QIODevice::WriteOnly) || !file.setPermissions(QFile::ReadOwner | QFile::WriteOwner))
        return false;
    file.write(m_hash.toLatin1());
    return file.commit();
}

void StickerMenu::OnLoadResource()
{
    // The slot is public and may run again; a second call must not add a second picker.
    if (m_widget)
        return;
    m_widget = new StickerMenuWidget(this);
    auto* action = new QWidgetAction(this);
    action->setDefaultWidget(m_widget);
    addAction(action);
    connect(m_widget, &StickerMenuWidget::ToStickerSelected, this, [this](const QString& path) {
        // The order matters: close raises aboutToHide, which sends m_selected as it stands then.
        m_selected = path;
        close();
    });
}
