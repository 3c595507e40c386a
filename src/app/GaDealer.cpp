/*
 * Collects usage events and passes them to the analytics plug-in, filling in account, product and
 * system values on the way. A single shared object finds the plug-in when it is made and looks
 * again in init, in case plug-ins were loaded later. sendEvent wraps its label and goes through
 * sendEventList, which drops the event if there is no plug-in. One mutex guards the account
 * values, the open context and the event under construction.
 */
#include "app/GaDealer.h"

#include "app/DeploySettings.h"
#include "app/GaPluginInterface.h"
#include "app/PluginHelp.h"

#include <QCoreApplication>
#include <QDebug>
#include <QLocale>
#include <QMetaEnum>
#include <QOperatingSystemVersion>
#include <QSysInfo>

#include <mutex>

namespace {

constexpr int kContextCount = 5;

// Fires once per process, so after release() the object is not made again and instance() returns
// an empty pointer.
std::once_flag g_once;
std::shared_ptr<GaDealer> g_dealer;

QString productId()
{
    return DeploySettings::text(QStringLiteral("Analytics/ProductId"), QStringLiteral("1001"));
}

} // namespace

std::shared_ptr<GaDealer> GaDealer::instance()
{
    std::call_once(g_once, [] { g_dealer.reset(new GaDealer); });
    return g_dealer;
}

// Drops only this file's reference: a caller still holding a copy keeps the object, and with it
// the plug-in, alive until that copy goes.
void GaDealer::release()
{
    g_dealer.reset();
}

// The context starts as five empty texts, which setOpenSource relies on when it writes index 0.
GaDealer::GaDealer() : m_context(kContextCount)
{
    PluginHelp::instance();
    findPlugin();
}

GaDealer::~GaDealer()
{
    // m_plugin is the same object seen through its interface, so it must not be deleted as well.
    delete m_pluginObject;
}

// Safe to repeat: once an object is found, later calls return early. An object without the right
// interface is kept too, but m_plugin stays null and events are dropped.
void GaDealer::findPlugin()
{
    if (m_pluginObject)
        return;
    m_pluginObject = PluginHelp::instance()->getPlugin(QStringLiteral("EGaPlugin"));
    m_plugin = qobject_cast<GaPluginInterface*>(m_pluginObject);
    if (m_pluginObject && !m_plugin)
        qWarning() << "EGaPlugin does not offer the analytics interface";
}

QString GaDealer::fullVersion()
{
    QStringList parts = QCoreApplication::applicationVersion().split(QLatin1Char('.'), Qt::SkipEmptyParts);
    if (parts.isEmpty())
        parts = {QStringLiteral("0"), QStringLiteral("1")};
    while (parts.size() < 4)
        parts.append(QStringLiteral("0"));
    return parts.mid(0, 4).join(QLatin1Char('.'));
}

void GaDealer::init()
{
    // The plug-ins may have been loaded after this object was made.
    findPlugin();
    if (m_plugin) {
        m_plugin->init(DeploySettings::text(QStringLiteral("Analytics/MeasurementId"), QStringLiteral("G-ORVENDEL")),
                       QStringLiteral("Orvendel PDF"), fullVersion(), QString(), QString(), DeploySettings::updateUrl(),
                       QString());
        qDebug() << "ga plugin init success----!";
    } else {
        qWarning() << "ga plugin init error!";
    }
    qInfo() << "InitGA::getResult-start";
}

void GaDealer::sendEvent(const QString& category, const QString& action, const QString& label, bool flag)
{
    sendEventList(category, action, QStringList{label}, flag);
}

void GaDealer::sendEventList(const QString& category, const QString& action, const QStringList& labels, bool flag)
{
    if (!m_plugin)
        return;
    // The function is copied under the lock but called outside it. The mutex is not recursive, so
    // a source that called back into this object, for example setAccountKind, would otherwise
    // deadlock.
    std::function<QString()> source;
    {
        QMutexLocker locker(&m_mutex);
        source = m_emailSource;
    }
    const QString email = source ? source() : QString();
    // Must run before the lock below, because dimensionText takes the same mutex.
    const QString dimensions = dimensionText();
    // Held from the first field to the hand-over, so events from two threads cannot mix their
    // fields. The plug-in must not call back into a locking method from sendEvent on this thread.
    // signedIn and userText keep what onLoginStateChange last stored.
    QMutexLocker locker(&m_mutex);
    m_common.userEmail = email;
    m_common.category = category;
    m_common.action = action;
    m_common.labels = labels;
    m_common.dimensions = dimensions;
    m_common.productId = productId();
    m_plugin->sendEvent(GaEventInfo(m_common), flag);
}

QStringList GaDealer::openContext() const
{
    QMutexLocker locker(&m_mutex);
    return m_context;
}

// Keeps the length at five: two texts gain three empty ones, and of seven the last two are
// dropped.
void GaDealer::setOpenContext(const QStringList& texts)
{
    QMutexLocker locker(&m_mutex);
    m_context = texts.mid(0, kContextCount);
    while (m_context.size() < kContextCount)
        m_context.append(QString());
}

void GaDealer::setOpenSource(const QString& source)
{
    QMutexLocker locker(&m_mutex);
    m_context[0] = source; // always kContextCount texts
}

// The source runs on whichever thread sends an event, so it must be callable from there. An empty
// function makes the e-mail empty.
void GaDealer::setAccountEmailSource(std::function<QString()> source)
{
    QMutexLocker locker(&m_mutex);
    m_emailSource = std::move(source);
}

void GaDealer::setAccountKind(const QString& kind)
{
    QMutexLocker locker(&m_mutex);
    m_accountKind = kind;
}

// Signing out clears the user text, so later events do not carry the previous account.
void GaDealer::onLoginStateChange(bool signedIn, const QString& email)
{
    QMutexLocker locker(&m_mutex);
    m_common.signedIn = signedIn;
    m_common.userText = signedIn ? email : QString();
}

QString GaDealer::dimensionText() const
{
    const QStringList version = fullVersion().split(QLatin1Char('.')).mid(0, 3);
    const QMetaEnum countries =
        QLocale::staticMetaObject.enumerator(QLocale::staticMetaObject.indexOfEnumerator("Country"));
    const QString country = QString::fromLatin1(countries.valueToKey(int(QLocale().territory())));
    QString kind;
    {
        QMutexLocker locker(&m_mutex);
        kind = m_accountKind;
    }
    // The six values go into one arg call, which replaces all markers in a single pass; chained
    // calls could replace a "%1" inside a value.
    return QStringLiteral("&cd1=%1&cd2=%2&cd3=%3&cd4=%4&cd5=%5&cd6=%6")
        .arg(version.join(QLatin1Char('.')), kind, productId(), systemText(), country, QLocale::system().name());
}

QString GaDealer::systemText()
{
    return QOperatingSystemVersion::current().name() + QLatin1Char(' ') + QSysInfo::productVersion() +
           QLatin1Char(' ') + wordSize(QSysInfo::currentCpuArchitecture());
}

// Compares whole names, so "power64" does not match "power". A name in neither list, such as
// "arm64", gives "unknown".
QString GaDealer::wordSize(const QString& cpuArchitecture)
{
    static const QStringList bits32{QStringLiteral("power"), QStringLiteral("i386"), QStringLiteral("sparc")};
    static const QStringList bits64{QStringLiteral("power64"), QStringLiteral("ia64"), QStringLiteral("sparcv9"),
                                    QStringLiteral("x86_64")};
    if (bits32.contains(cpuArchitecture))
        return QStringLiteral("32bit");
    if (bits64.contains(cpuArchitecture))
        return QStringLiteral("64bit");
    return QStringLiteral("unknown");
}
