// Saving against qpdf on the manuals, both durable: our save (the working copy, then the copy put
// in place of the user's file) against `qpdf in.pdf out.pdf`; and pages 100 to 2000 of the R
// reference removed and saved against `qpdf --pages`. The sides alternate; medians of the runs.
// Not a test: run it by hand, with the manuals' paths as arguments.
#include "app/FileReplace.h"

#include <ravelith/Ravelith.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTextStream>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <unistd.h>

namespace {

const char16_t* wide(const QString& s)
{
    return reinterpret_cast<const char16_t*>(s.utf16());
}

void syncFile(const QString& path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// The engine's full save to `copy`, then the copy put in place of `target`; false on failure.
bool ourSave(IDocument* doc, const QString& copy, const QString& target)
{
    IDocumentSave* save = OVD_CreateDocumentSave();
    const bool saved = save->bind(doc, 14) && save->save(wide(copy), nullptr, nullptr) == 1;
    save->release();
    syncFile(copy);
    return saved && FileReplace::replaceWithCopy(target, copy);
}

bool qpdf(const QStringList& args, const QString& out)
{
    QProcess process;
    process.start(QStringLiteral("qpdf"), args + QStringList{out});
    const bool ok = process.waitForFinished(300000) && process.exitStatus() == QProcess::NormalExit &&
                    (process.exitCode() == 0 || process.exitCode() == 3);
    syncFile(out);
    return ok;
}

double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values.isEmpty() ? 0 : values.at(values.size() / 2);
}

// Runs both sides `runs` times, alternating which goes first; the median ms of each.
QPair<double, double> sideBySide(int runs, const std::function<bool()>& ours, const std::function<bool()>& theirs)
{
    QList<double> a, b;
    for (int run = 0; run < runs; ++run) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool oursNow = (run + turn) % 2 == 0;
            QElapsedTimer timer;
            timer.start();
            const bool ok = oursNow ? ours() : theirs();
            (oursNow ? a : b).append(ok ? timer.nsecsElapsed() / 1e6 : -1);
        }
    }
    return {median(a), median(b)};
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    if (!OVD_Init())
        return 1;
    QTemporaryDir dir;
    const int runs = 5;
    for (int i = 1; i < argc; ++i) {
        const QString manual = QString::fromLocal8Bit(argv[i]);
        IDocument* doc = OVD_CreateDocument();
        if (doc->load(wide(manual)) != 0) {
            out << manual << ": cannot open" << Qt::endl;
            continue;
        }
        const QString target = dir.filePath("ours.pdf");
        QFile::copy(manual, target);
        const auto [ours, theirs] = sideBySide(
            runs, [&] { return ourSave(doc, dir.filePath("copy.pdf"), target); },
            [&] { return qpdf({manual}, dir.filePath("qpdf.pdf")); });
        out << QFileInfo(manual).fileName() << " save: ours " << ours << " ms, qpdf " << theirs << " ms, ratio "
            << (theirs > 0 ? ours / theirs : 0) << Qt::endl;
        doc->close();
        OVD_ReleaseDocument(doc);

        if (!manual.endsWith(QLatin1String("fullrefman.pdf")))
            continue;
        const auto [cutOurs, cutTheirs] = sideBySide(
            runs,
            [&] {
                IDocument* d = OVD_CreateDocument();
                bool ok = d->load(wide(manual)) == 0;
                IPageOrganizer* organizer = ok ? d->pageOrganizer() : nullptr;
                for (int k = 0; ok && k < 1901; ++k)
                    ok = organizer->deletePage(99, 0);
                if (organizer)
                    organizer->release();
                ok = ok && ourSave(d, dir.filePath("cut-copy.pdf"), dir.filePath("cut-ours.pdf"));
                d->close();
                OVD_ReleaseDocument(d);
                return ok;
            },
            [&] {
                return qpdf({"--empty", "--pages", manual, "1-99,2001-z", "--"}, dir.filePath("cut-qpdf.pdf"));
            });
        const double sizeRatio =
            double(QFileInfo(dir.filePath("cut-ours.pdf")).size()) / QFileInfo(dir.filePath("cut-qpdf.pdf")).size();
        out << "pages 100-2000 removed and saved: ours " << cutOurs << " ms, qpdf " << cutTheirs << " ms, time ratio "
            << (cutTheirs > 0 ? cutOurs / cutTheirs : 0) << ", size ratio " << sizeRatio << Qt::endl;
    }
    OVD_UnInit();
    return 0;
}
