// Request layer speed against a plain QNetworkAccessManager, both against the local service.
// Not a test: run it by hand.
//
//     net_bench gets [--count 1000] [--runs 5]
//         one small GET after the other through RequestManager and through a plain access
//         manager on the calling thread (same headers, TLS settings and HTTP/1.1); prints the
//         medians over the runs of each side's p50 and p99 latency and their ratios.
//     net_bench download
//         256 MiB through FileDownload against one plain GET streamed to a file, and a real
//         manual through FileDownload checked with cmp (NetBenchDownload.cpp).
#include "LocalService.h"
#include "NetBench.h"
#include "net/RequestManager.h"
#include "net/RequestResource.h"
#include "net/RequestTask.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

using Latencies = std::vector<double>; // microseconds

double percentile(Latencies values, double fraction)
{
    std::sort(values.begin(), values.end());
    const size_t index = std::min(values.size() - 1, size_t(fraction * double(values.size())));
    return values[index];
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QNetworkRequest plainRequest(const QUrl& url)
{
    QNetworkRequest request(url);
    RequestResource::applyTlsSettings(request);
    RequestResource::instance()->applyHeaders(request, QStringLiteral("application/json"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    return request;
}

// One GET through the request layer; false on a failed exchange.
bool layerGet(const QUrl& url)
{
    RequestTask* task = RequestManager::instance()->createTask();
    HttpRequestParam param = task->param;
    param.request.setUrl(url);
    task->setRequest(param);
    QEventLoop loop;
    int state = 0;
    QObject::connect(task, &RequestTask::finished, &loop, [&](int result) {
        state = result;
        loop.quit();
    });
    RequestManager::instance()->addTask(task);
    loop.exec();
    return state == 1;
}

bool plainGet(QNetworkAccessManager& manager, const QUrl& url)
{
    QNetworkReply* reply = manager.get(plainRequest(url));
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    const bool ok = reply->error() == QNetworkReply::NoError && !reply->readAll().isEmpty();
    reply->deleteLater();
    return ok;
}

Latencies timeGets(int count, const std::function<bool()>& get)
{
    Latencies latencies;
    latencies.reserve(size_t(count));
    for (int i = 0; i < count; ++i) {
        QElapsedTimer clock;
        clock.start();
        if (!get()) {
            std::fprintf(stderr, "net_bench: a GET failed\n");
            std::exit(1);
        }
        latencies.push_back(double(clock.nsecsElapsed()) / 1000.0);
    }
    return latencies;
}

int runGets(int count, int runs)
{
    LocalService service;
    LocalServiceEnvironment environment(service);
    RequestResource::instance()->setTestEnv(true);
    service.route("GET", "/api/v1/small", ServiceReply::json(R"({"code":200,"data":{"ok":true}})"));
    const QUrl url(service.baseUrl(LocalService::Host::ApiTest) + QStringLiteral("/api/v1/small"));
    QNetworkAccessManager plain;

    // Warm-up: connections open and TLS sessions made on both sides.
    timeGets(20, [&] { return layerGet(url); });
    timeGets(20, [&] { return plainGet(plain, url); });

    std::vector<double> layer50, layer99, plain50, plain99;
    for (int run = 0; run < runs; ++run) {
        // Alternate which side goes first so machine load hits both.
        const bool layerFirst = run % 2 == 0;
        for (int side = 0; side < 2; ++side) {
            const bool layer = (side == 0) == layerFirst;
            const Latencies values = layer ? timeGets(count, [&] { return layerGet(url); })
                                           : timeGets(count, [&] { return plainGet(plain, url); });
            (layer ? layer50 : plain50).push_back(percentile(values, 0.50));
            (layer ? layer99 : plain99).push_back(percentile(values, 0.99));
        }
    }
    const double l50 = median(layer50), l99 = median(layer99), p50 = median(plain50), p99 = median(plain99);
    std::printf("small GETs: %d per run, %d runs, medians of the runs\n", count, runs);
    std::printf("  RequestManager   p50 %8.1f us   p99 %8.1f us\n", l50, l99);
    std::printf("  plain QNAM       p50 %8.1f us   p99 %8.1f us\n", p50, p99);
    std::printf("  ratio            p50 %8.2f      p99 %8.2f\n", l50 / p50, l99 / p99);
    RequestManager::instance()->stop();
    return 0;
}

int intOption(const QStringList& args, const QString& name, int fallback)
{
    const qsizetype at = args.indexOf(name);
    return at >= 0 && at + 1 < args.size() ? args[at + 1].toInt() : fallback;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("net_bench"));
    const QStringList args = app.arguments();
    if (args.value(1) == QStringLiteral("gets"))
        return runGets(intOption(args, QStringLiteral("--count"), 1000), intOption(args, QStringLiteral("--runs"), 5));
    if (args.value(1) == QStringLiteral("download"))
        return runDownloadBench();
    std::fprintf(stderr, "usage: net_bench gets [--count 1000] [--runs 5] | download\n");
    return 2;
}
