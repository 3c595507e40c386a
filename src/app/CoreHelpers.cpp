#include "app/CoreHelpers.h"

#include "app/FileNames.h"
#include "app/KeyboardReturn.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QSettings>
#include <QStandardPaths>
#include <QWidget>

#include <atomic>
#include <dirent.h>

namespace {

std::atomic<int> g_serial{0};

appConfig* preferences()
{
    return PDFClientConfig::instance()->preferences;
}

// The entry of `folder` whose name, as the user reads it, is `shown`: found by the entries' own
// bytes. Empty unless exactly one matches.
QString entryShownAs(const QString& folder, const QString& shown)
{
    DIR* dir = ::opendir(FileNames::toOs(folder).constData());
    if (!dir)
        return {};
    QString found;
    int matches = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const QString name = FileNames::fromOs(QByteArray(entry->d_name));
        if (FileNames::shown(name) == shown && ++matches == 1)
            found = QDir(folder).filePath(name);
    }
    ::closedir(dir);
    return matches == 1 ? found : QString();
}

// Qt's file dialog lists no file whose name is not UTF-8 text, and takes no such name typed: it
// reads the name through UTF-8 and finds nothing there. A name typed as the system shows it (each
// byte that is no character as U+FFFD) is found here among the folder's entries by their bytes.
class OpenFileDialog final : public QFileDialog {
public:
    OpenFileDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter)
        : QFileDialog(parent, caption, folder, filter)
    {
    }
    QStringList chosen() const { return m_chosen.isEmpty() ? selectedFiles() : m_chosen; }

    void accept() override
    {
        QStringList resolved;
        for (const QString& file : selectedFiles()) {
            const QString found = FileNames::isFile(file)
                                      ? file
                                      : entryShownAs(QFileInfo(file).absolutePath(), QFileInfo(file).fileName());
            if (found.isEmpty()) {
                // Qt says what is wrong with a name that leads nowhere.
                m_chosen.clear();
                QFileDialog::accept();
                return;
            }
            resolved << found;
        }
        m_chosen = resolved;
        QDialog::accept();
    }

private:
    QStringList m_chosen;
};

QStringList runOpenDialog(QWidget* parent, const QString& caption, const QString& folder, const QString& filter,
                          QFileDialog::FileMode mode)
{
    OpenFileDialog dialog(parent, caption, folder, filter);
    dialog.setFileMode(mode);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    return dialog.exec() == QDialog::Accepted ? dialog.chosen() : QStringList();
}

} // namespace

QString dialogStartFolder(const QString& remembered)
{
    // A folder that is not there (a desktop folder this machine lacks, a folder since removed)
    // would come up as a file name in the dialog: the nearest folder above it that is there.
    QString folder =
        remembered.isEmpty() ? QStandardPaths::writableLocation(QStandardPaths::DesktopLocation) : remembered;
    while (!folder.isEmpty() && !QFileInfo(folder).isDir()) {
        const QString parent = QFileInfo(folder).absolutePath();
        if (parent == folder)
            break;
        folder = parent;
    }
    return QFileInfo(folder).isDir() ? QDir::cleanPath(folder) : QDir::homePath();
}

QString folderOfFile(const QString& file)
{
    return QFileInfo(file).absolutePath();
}

QString selectOpenFile(QWidget* parent, const QString& caption, const QString& filter)
{
    const KeyboardReturn keyboard;
    SaveParam param = preferences()->saveParam();
    const QString file =
        runOpenDialog(parent, caption, dialogStartFolder(param.LastOpenDir), filter, QFileDialog::ExistingFile)
            .value(0);
    if (!file.isEmpty()) {
        param.LastOpenDir = folderOfFile(file);
        preferences()->setSaveParam(param);
    }
    return file;
}

QStringList selectOpenFiles(QWidget* parent, const QString& caption, const QString& filter)
{
    const KeyboardReturn keyboard;
    SaveParam param = preferences()->saveParam();
    const QStringList files =
        runOpenDialog(parent, caption, dialogStartFolder(param.LastOpenDir), filter, QFileDialog::ExistingFiles);
    if (!files.isEmpty()) {
        param.LastOpenDir = folderOfFile(files.first());
        preferences()->setSaveParam(param);
    }
    return files;
}

QString selectSaveFile(QWidget* parent, const QString& caption, const QString& filter, const QString& proposedPath)
{
    const KeyboardReturn keyboard;
    SaveParam param = preferences()->saveParam();
    // A proposal starts in its own folder with its name; one whose folder is gone, in the nearest
    // folder that is there.
    const QString start = proposedPath.isEmpty() ? dialogStartFolder(param.LastSaveDir)
                                                 : dialogStartFolder(QFileInfo(proposedPath).absolutePath()) +
                                                       QLatin1Char('/') + QFileInfo(proposedPath).fileName();
    const QString file = QFileDialog::getSaveFileName(parent, caption, start, filter);
    if (!file.isEmpty()) {
        param.LastSaveDir = folderOfFile(file);
        preferences()->setSaveParam(param);
    }
    return file;
}

QString selectDirectory(QWidget* parent, const QString& caption, QFileDialog::Options options)
{
    const KeyboardReturn keyboard;
    const SaveParam param = preferences()->saveParam();
    QString folder = QFileDialog::getExistingDirectory(parent, caption, dialogStartFolder(param.LastOpenDir), options);
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

QString nativeSettingsFile(const QString& storePath, QString* group)
{
    if (!storePath.startsWith(QStringLiteral("HKEY_"))) {
        if (group)
            group->clear();
        return storePath;
    }
    if (group)
        *group = QString(storePath).replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation) + QStringLiteral("/registry.ini");
}

QVariant settingValue(const QString& key, const QString& storePath)
{
    QString group;
    QSettings settings(nativeSettingsFile(storePath, &group), QSettings::IniFormat);
    if (!group.isEmpty())
        settings.beginGroup(group);
    return settings.value(key);
}

void setSettingValue(const QString& key, const QVariant& value, const QString& storePath)
{
    QString group;
    QSettings settings(nativeSettingsFile(storePath, &group), QSettings::IniFormat);
    if (!group.isEmpty())
        settings.beginGroup(group);
    settings.setValue(key, value);
}

void bringWindowToFront(QWidget* widget)
{
    if (!widget)
        return;
    if (QGuiApplication::applicationState() == Qt::ApplicationActive) {
        widget->show();
        widget->raise();
        widget->activateWindow();
        return;
    }
    const Qt::WindowStates state = widget->windowState();
    widget->setWindowState(state | Qt::WindowMinimized);
    if (state & Qt::WindowFullScreen)
        widget->showFullScreen();
    else if (state & Qt::WindowMaximized)
        widget->showMaximized();
    else
        widget->showNormal();
}

int nextSerial()
{
    return ++g_serial;
}
