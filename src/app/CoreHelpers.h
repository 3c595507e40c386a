#pragma once

#include <QFileDialog>
#include <QString>
#include <QStringList>
#include <QVariant>

class QWidget;

// File dialogs that start in the folder the user last used (remembered in the preferences'
// "SaveParam"; the Desktop when none) and remember the chosen one. Empty results on cancel.
QString selectOpenFile(QWidget* parent, const QString& caption, const QString& filter);
QStringList selectOpenFiles(QWidget* parent, const QString& caption, const QString& filter);
// Starts at `proposedPath` when given, else in the last save folder.
QString selectSaveFile(QWidget* parent, const QString& caption, const QString& filter,
                       const QString& proposedPath = {});
// The chosen folder always ends with "/".
QString selectDirectory(QWidget* parent, const QString& caption, QFileDialog::Options options);

// The settings file a store path names: a registry-style path ("HKEY_CURRENT_USER\...") maps to
// one INI file in the configuration folder, with the path as group; any other path is the file.
QString nativeSettingsFile(const QString& storePath, QString* group = nullptr);
// One key of the settings store at `storePath`; an invalid variant when missing.
QVariant settingValue(const QString& key, const QString& storePath);
void setSettingValue(const QString& key, const QVariant& value, const QString& storePath);
inline void setIniValue(const QString& key, const QVariant& value, const QString& storePath)
{
    setSettingValue(key, value, storePath);
}

// Shows, raises and activates the window; when the program is not active, minimises it and
// restores its earlier state so that the window system lifts it above other programs.
void bringWindowToFront(QWidget* widget);
// A process-wide serial number: 1, 2, 3, ... (thread-safe).
int nextSerial();

// The folder a dialog starts in: the remembered one, else the Desktop; for one that is not there,
// the nearest folder above it that is (the home folder for a missing Desktop).
QString dialogStartFolder(const QString& remembered);
// The remembered form of a chosen file: its folder's absolute path.
QString folderOfFile(const QString& file);
