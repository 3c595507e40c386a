#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <memory>

// Loads the optional service plug-ins ("LogPlugin", "EGaPlugin") and hands out their root
// objects by name. Only files named "<known name>.so" directly inside one folder are loaded;
// a missing plug-in only means its service is absent.
class PluginHelp final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PluginHelp)

public:
    static std::shared_ptr<PluginHelp> instance();

    // The fixed plug-in folder: "plugins" beside the executable.
    static QString pluginFolder();
    // The names the program knows.
    static const QStringList& knownPlugins();

    // Loads the known plug-ins of `folder` (not its sub-folders). A non-empty `wanted` list
    // narrows them further; it may hold names ("EGaPlugin") or file names ("EGaPlugin.so").
    void loadPlugins(const QString& folder = pluginFolder(), const QStringList& wanted = {});
    void load(const QString& folder, const QStringList& wanted);
    // The root object of a loaded plug-in, or null. "LogInterface" finds "LogPlugin".
    QObject* getPlugin(const QString& name) const;

private:
    PluginHelp() = default;
    // Guarded: the usage-event sender deletes the analytics root object when it goes.
    static QHash<QString, QPointer<QObject>>& pluginTable();
};
