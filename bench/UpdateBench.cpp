// Speed of the update package checks. The signed-manifest check (streamed SHA-256 plus Ed25519)
// against `sha256sum` on the same 200 MiB file, and the upgrader's `7z l` + `7z x` against `7z t`
// on a package of real libraries. Sides alternate; medians of the runs. Run by hand.
#include "UpdatePackage.h"
#include "app/update/ArchiveListing.h"
#include "app/update/UpdateManifest.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <functional>

namespace {

// Odd, so the median is a measured run: 7 / 2 = 3 picks the fourth of the seven sorted times.
constexpr int kRuns = 7;
// 200 * 1048576 = 209715200 bytes, a whole number of the 1 MiB blocks written below, so the file
// ends at exactly this size.
constexpr qint64 kPackageBytes = 200LL << 20;

// Sorts its own copy, so the caller's list keeps its run order. The list must not be empty.
double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.at(values.size() / 2);
}

// A failing side ends the whole program, because the time of work cut short would distort the
// medians.
double timeMs(const std::function<bool()>& work)
{
    QElapsedTimer timer;
    timer.start();
    if (!work()) {
        std::fprintf(stderr, "a side failed\n");
        std::exit(1);
    }
    return timer.nsecsElapsed() / 1e6;
}

// The tool's output goes to the null device, so reading it costs this process nothing. The time
// includes starting the program; a run over ten minutes counts as failed.
bool runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(program, arguments);
    return process.waitForFinished(600000) && process.exitCode() == 0;
}

// A ratio below 1 means our side is faster: 150 ms against 200 ms prints 0.750.
void report(const char* name, const QList<double>& ours, const QList<double>& theirs, const char* theirName)
{
    const double a = median(ours);
    const double b = median(theirs);
    std::printf("%-34s %9.1f ms   %-12s %9.1f ms   ratio %.3f\n", name, a, theirName, b, a / b);
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    const QString package = dir.path() + QStringLiteral("/upgrade.7z");
    {
        // The enclosing block closes the file, which flushes it before the manifest is made from
        // it.
        QFile file(package);
        file.open(QIODevice::WriteOnly);
        QByteArray block(1 << 20, Qt::Uninitialized);
        for (qint64 written = 0; written < kPackageBytes; written += block.size()) {
            // fillRange counts 32-bit words, hence the division: 262144 words fill the block.
            QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
            file.write(block);
        }
    }
    UpdateSigner signer;
    // The same bytes are parsed, signed and later verified.
    const QByteArray manifestText = updatepkg::manifestFor(package, QStringLiteral("9.0.0"));
    const UpdateManifest manifest = UpdateManifest::fromText(manifestText);
    const QByteArray signature = signer.sign(manifestText);
    const QByteArray key = signer.publicKey();

    QList<double> ours;
    QList<double> theirs;
    for (int run = 0; run < kRuns; ++run) {
        ours << timeMs([&] { return manifest.verify(signature, key) && manifest.matchesFile(package); });
        theirs << timeMs([&] { return runTool(QStringLiteral("/usr/bin/sha256sum"), {package}); });
    }
    report("signed check, 200 MiB", ours, theirs, "sha256sum");

    // A package like a release: the Qt libraries the program ships with.
    const QString release = dir.path() + QStringLiteral("/release");
    QDir().mkpath(release);
    const QDir libs(QStringLiteral("/usr/lib/x86_64-linux-gnu"));
    // The pattern needs something after "so.6.", so the plain libQt6Core.so.6 link is not copied
    // as a second library.
    for (const QString& name : libs.entryList({QStringLiteral("libQt6*.so.6.*")}, QDir::Files))
        QFile::copy(libs.filePath(name), release + QLatin1Char('/') + name);
    const QString real = dir.path() + QStringLiteral("/release.7z");
    if (!updatepkg::pack(release, real))
        return 1;
    ours.clear();
    theirs.clear();
    for (int run = 0; run < kRuns; ++run) {
        // Each run extracts into a new, empty directory, made and removed outside the timed part.
        const QString target = dir.path() + QStringLiteral("/x%1").arg(run);
        QDir().mkpath(target);
        ours << timeMs([&] {
            ArchiveListing listing;
            return listing.read(real) && listing.extract(real, target);
        });
        // The t command unpacks and checks without writing files, so our side also bears the
        // listing and the disk writes.
        theirs << timeMs([&] { return runTool(ArchiveListing::sevenZipProgram(), {QStringLiteral("t"), real}); });
        QDir(target).removeRecursively();
    }
    std::printf("package: %lld bytes\n", static_cast<long long>(QFileInfo(real).size()));
    report("7z l + 7z x", ours, theirs, "7z t");
    return 0;
}
