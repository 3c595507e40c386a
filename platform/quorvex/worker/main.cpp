// The conversion worker: one job per process. The job arrives as one JSON object on standard
// input; progress goes to standard output as "P <fraction>" lines and the result as "E <code>".

#include "Routes.h"

#include <ravelith/RavelithExport.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonDocument>

#include <csignal>
#include <cstdio>

namespace {

void onTerminate(int) { quorvex::requestStop(); }

void say(const char* format, double value)
{
    std::printf(format, value);
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::signal(SIGTERM, onTerminate);
    std::signal(SIGINT, onTerminate);

    QFile in;
    if (!in.open(stdin, QIODevice::ReadOnly)) {
        say("E %.0f\n", 1);
        return 1;
    }
    const QJsonObject object = QJsonDocument::fromJson(in.readAll()).object();
    in.close();
    if (object.isEmpty()) {
        say("E %.0f\n", 1);
        return 1;
    }
    QString logDir = object.value(QStringLiteral("logDir")).toString();
    if (!logDir.isEmpty() && !QDir().mkpath(logDir))
        logDir.clear();
    if (!ravelith::startExports(logDir, 120000)) {
        say("E %.0f\n", 1);
        return 1;
    }
    double reported = -1;
    const int result = quorvex::runJob(quorvex::Job::fromJson(object), [&reported](double fraction) {
        // A line per percent at most: a long document must not flood the pipe.
        if (fraction - reported >= 0.01 || fraction >= 1.0) {
            reported = fraction;
            say("P %.4f\n", fraction);
        }
        return true;
    });
    say("E %.0f\n", result);
    ravelith::stopExports();
    return 0;
}
