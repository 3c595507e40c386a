#pragma once

#include <QByteArray>
#include <QNetworkRequest>
#include <QVariant>

// One request as a feature describes it; copied by value into and out of a task.
struct HttpRequestParam {
    enum Method { Get = 0, Post = 1, Head = 2, Delete = 3 };

    QNetworkRequest request; // URL, raw headers, TLS settings, attributes
    int method = Get;        // a value outside Method sends nothing and never reports
    int timeout = 30000;     // milliseconds
    QByteArray body;         // sent by POST only
    QVariant opaque;         // handed back unchanged with the result
    bool stream = false;     // frame mode: frameData with everything received so far
};
