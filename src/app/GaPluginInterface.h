#pragma once

#include "app/GaEventInfo.h"

#include <QString>
#include <QtPlugin>

// What the analytics plug-in ("EGaPlugin") offers. It owns the transport and any buffering;
// both calls return at once.
class GaPluginInterface {
public:
    virtual ~GaPluginInterface() = default;

    virtual void init(const QString& measurementId, const QString& productName, const QString& version,
                      const QString& url1, const QString& url2, const QString& updateServiceUrl,
                      const QString& text) = 0;
    virtual void sendEvent(const GaEventInfo& event, bool flag) = 0;
};

#define GaPluginInterface_iid "com.orvendel.GaPluginInterface/1.0"
Q_DECLARE_INTERFACE(GaPluginInterface, GaPluginInterface_iid)
