#pragma once

#include "app/GaEventInfo.h"

#include <QMutex>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class GaPluginInterface;

// The one road of usage events: adds the common values of the installation and the signed-in
// user and hands each event to the analytics plug-in. Without the plug-in events are dropped.
// Events may come from any thread.
class GaDealer final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(GaDealer)

public:
    // Created on first call; empty after release().
    static std::shared_ptr<GaDealer> instance();
    static void release();
    ~GaDealer() override;

    // Initialises the plug-in once (start-up).
    void init();
    void sendEvent(const QString& category, const QString& action, const QString& label, bool flag = false);
    void sendEventList(const QString& category, const QString& action, const QStringList& labels, bool flag = false);

    // Five texts on how the current piece of work was started; text 0 is the source of a file open.
    QStringList openContext() const;
    void setOpenContext(const QStringList& texts);
    // Text 0 alone; the others stay.
    void setOpenSource(const QString& source);

    // The account service supplies the signed-in e-mail through this (read at every event).
    void setAccountEmailSource(std::function<QString()> source);
    void setAccountKind(const QString& kind);

    // "&cd1=...&cd6=..." as sent with each event.
    QString dimensionText() const;
    // "<OS name> <version> <64bit|32bit|unknown>".
    static QString systemText();
    static QString wordSize(const QString& cpuArchitecture);

public slots:
    // Connected to the account service's sign-in state signal.
    void onLoginStateChange(bool signedIn, const QString& email);

private:
    GaDealer();
    void findPlugin();
    static QString fullVersion();

    QObject* m_pluginObject = nullptr;
    GaPluginInterface* m_plugin = nullptr;
    mutable QMutex m_mutex;
    GaEventInfo m_common;
    QStringList m_context;
    QString m_accountKind = QStringLiteral("free");
    std::function<QString()> m_emailSource;
};
