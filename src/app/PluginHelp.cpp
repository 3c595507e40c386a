/*
 * Loads the known service plug-ins from a folder and finds their root objects by name. load fills
 * one static table, loadPlugins also logs it, and getPlugin reads it. The table holds guarded
 * pointers, so an object deleted elsewhere reads as null while its key stays.
 */
#include "app/PluginHelp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

#include <mutex>

std::shared_ptr<PluginHelp> PluginHelp::instance()
{
    static std::once_flag once;
    static std::shared_ptr<PluginHelp> helper;
    // Concurrent first callers wait until one of them has made the helper. The private constructor
    // rules out std::make_shared.
    std::call_once(once, [] { helper.reset(new PluginHelp); });
    return helper;
}

QString PluginHelp::pluginFolder()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/plugins");
}

const QStringList& PluginHelp::knownPlugins()
{
    static const QStringList names{QStringLiteral("LogPlugin"), QStringLiteral("EGaPlugin")};
    return names;
}

QHash<QString, QPointer<QObject>>& PluginHelp::pluginTable()
{
    static QHash<QString, QPointer<QObject>> table;
    return table;
}

void PluginHelp::loadPlugins(const QString& folder, const QStringList& wanted)
{
    load(folder, wanted);
    qDebug() << "pluginObjectTbl------------------------------------";
    for (auto it = pluginTable().cbegin(); it != pluginTable().cend(); ++it)
        qDebug() << it.key() << it.value().data();
    qDebug() << "---------------------------------------------------";
}

void PluginHelp::load(const QString& folder, const QStringList& wanted)
{
    // Plug-ins run with the program's rights: only known names, only this one folder.
    const QFileInfoList files = QDir(folder).entryInfoList({QStringLiteral("*Plugin.so")}, QDir::Files, QDir::Name);
    for (const QFileInfo& file : files) {
        const QString name = file.fileName().chopped(3);
        // QDir matches name filters without regard to case by default, so "LogPlugin.SO" gets this
        // far; comparing the full file name drops it.
        if (!knownPlugins().contains(name) || file.fileName() != name + QStringLiteral(".so"))
            continue;
        if (!wanted.isEmpty() && !wanted.contains(name) && !wanted.contains(file.fileName()))
            continue;
        // The loader may go out of scope here: destroying a QPluginLoader does not unload its
        // library or delete the root object.
        QPluginLoader loader(file.absoluteFilePath());
        QObject* root = loader.instance();
        if (!root)
            qWarning() << "plugin cannot load:" << file.fileName() << loader.errorString();
        // A failed load is stored too, as a null entry, which getPlugin returns as null.
        pluginTable().insert(name, root);
    }
}

QObject* PluginHelp::getPlugin(const QString& name) const
{
    QString key = name;
    if (key.endsWith(QStringLiteral("Interface")))
        key.replace(QStringLiteral("Interface"), QStringLiteral("Plugin"));
    if (key.endsWith(QStringLiteral("Plugin")) && pluginTable().contains(key))
        return pluginTable().value(key).data();
    qDebug() << "getPlugin----------------------------------------" << name << pluginTable().contains(key)
             << pluginTable().value(key).data();
    return nullptr;
}
