#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

// The crash-report plug-in ("LogPlugin"), as the start-up uses it.
class LogInterface {
public:
    using Callback = void (*)();

    virtual ~LogInterface() = default;
    // Starts the reporter: product and build ids, the log folder, the version text.
    virtual void start(const QString& productId, const QString& buildId, const QString& logFolder,
                       const QString& version) = 0;
    virtual void addCallback(Callback callback) = 0;
    // Language, product name, three free texts and the version, in this order.
    virtual void setDescriptions(const QStringList& texts) = 0;
    virtual void setEnabled(bool enabled) = 0;
};

#define LogInterface_iid "org.orvendel.LogInterface/1.0"
Q_DECLARE_INTERFACE(LogInterface, LogInterface_iid)
