/*
 * Records the calls made on the plug-in as properties set by name on the object itself, so code
 * holding it only as a QObject can read them with property(), without this class's declaration.
 */
#include "app/GaPluginInterface.h"

#include <QObject>
#include <QVariant>

// Stand-in analytics plug-in: keeps what it was given in dynamic properties the tests read.
class TestGaPlugin final : public QObject, public GaPluginInterface {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID GaPluginInterface_iid)
    Q_INTERFACES(GaPluginInterface)

public:
    void init(const QString& measurementId, const QString& productName, const QString& version, const QString& url1,
              const QString& url2, const QString& updateServiceUrl, const QString& text) override
    {
        setProperty("initArgs", QStringList{measurementId, productName, version, url1, url2, updateServiceUrl, text});
    }

    void sendEvent(const GaEventInfo& event, bool flag) override
    {
        // An unset property reads as an invalid QVariant, whose toInt() is 0, so the first event
        // makes the count 1.
        setProperty("eventCount", property("eventCount").toInt() + 1);
        // From here to "flag" the properties hold the latest event only, since the next call
        // overwrites them; the count and "events" accumulate.
        setProperty("category", event.category);
        setProperty("action", event.action);
        setProperty("labels", event.labels);
        setProperty("dimensions", event.dimensions);
        setProperty("userEmail", event.userEmail);
        setProperty("userText", event.userText);
        setProperty("signedIn", event.signedIn);
        setProperty("fixedText", event.fixedText);
        setProperty("flag", flag);
        // Every event in order, as "category|action|label".
        setProperty("events", property("events").toStringList()
                                  << QStringList{event.category, event.action, event.labels.value(0)}.join('|'));
    }
};

#include "TestGaPlugin.moc"
