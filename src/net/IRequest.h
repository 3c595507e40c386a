#pragma once

#include "net/HttpRequestParam.h"

#include <QObject>

class QNetworkAccessManager;

// A request the request layer can queue and start.
class IRequest : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Replaces the held record.
    virtual void setRequest(const HttpRequestParam& param) = 0;
    // Starts the exchange on the request thread with that thread's access manager.
    virtual void run() = 0;
    // Takes the task out of the run: it will report nothing (a pending task) or -12 (a running one).
    virtual void abort() = 0;

    // The record callers read and copy before changing it.
    HttpRequestParam param;
    // The request thread's access manager, set when the task is queued.
    QNetworkAccessManager* accessManager = nullptr;

signals:
    // The exchange is over; sent after the result signals.
    void requestFinished();
};
