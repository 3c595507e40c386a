// Saving on the manuals, every side durable and put in place as the program puts a save in place
// of the user's file (a working copy written and synced, then copied over the target through a
// temporary that is synced and renamed): our save against MuPDF's own writer on the same file
// (full and compressed, the engine's save flags), ours also without object streams (the output
// MuPDF 1.21 writes: the same format on both sides), and `qpdf in.pdf out.pdf` as a second
// column; then pages 100 to 2000 of the R reference removed and saved, against MuPDF's page
// deletion and writer (objects nothing refers to left out, as ours leaves them) and `qpdf
// --pages`. The sides take turns, a different one first in each run; medians of 5 and the median
// of the runs' ratios. Not a test: run it by hand, with the manuals' paths as arguments.
#include "BenchOffline.h"
#include "MuPdfSide.h"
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
#include <vector>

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
bool ourSave(IDocument* doc, const QString& copy, const QString& target, uint32_t extraFlags = 0)
{
    IDocumentSave* save = OVD_CreateDocumentSave();
    const bool saved = save->bind(doc, 14 | extraFlags) && save->save(wide(copy), nullptr, nullptr) == 1;
    save->release();
    syncFile(copy);
    return saved && FileReplace::replaceWithCopy(target, copy);
}

// MuPDF's writer to `copy` (synced), then the copy put in place of `target` as ours is.
bool mupdfSave(MuPdfSide& mupdf, const QString& copy, const QString& target)
{
    return mupdf.save(copy) > 0 && FileReplace::replaceWithCopy(target, copy);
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

// Runs every side `runs` times, each run starting with the next side: the median ms of each side,
// and the median over the runs of one side's time over another's.
struct Figures {
    std::vector<double> ms;
    std::vector<std::vector<double>> runs; // per run, each side's ms (-1: failed)

    double ratio(size_t a, size_t b) const
    {
        QList<double> ratios;
        for (const std::vector<double>& took : runs)
            ratios.append(took[a] > 0 && took[b] > 0 ? took[a] / took[b] : 0);
        return median(ratios);
    }
};

Figures sideBySide(int runs, const std::vector<std::function<bool()>>& sides)
{
    const size_t n = sides.size();
    Figures figures;
    for (int run = 0; run < runs; ++run) {
        std::vector<double> took(n, -1);
        for (size_t k = 0; k < n; ++k) {
            const size_t side = (size_t(run) + k) % n;
            QElapsedTimer timer;
            timer.start();
            const bool ok = sides[side]();
            took[side] = ok ? timer.nsecsElapsed() / 1e6 : -1;
        }
        figures.runs.push_back(took);
    }
    for (size_t side = 0; side < n; ++side) {
        QList<double> times;
        for (const std::vector<double>& took : figures.runs)
            times.append(took[side]);
        figures.ms.push_back(median(times));
    }
    return figures;
}

} // namespace

int main(int argc, char** argv)
{
    benchoffline::install();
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
        MuPdfSide mupdf;
        if (!mupdf.open(manual)) {
            out << manual << ": MuPDF cannot open it" << Qt::endl;
            continue;
        }
        const QString mupdfTarget = dir.filePath("mupdf.pdf");
        const QString sameTarget = dir.filePath("ours-plain.pdf");
        QFile::copy(manual, mupdfTarget);
        QFile::copy(manual, sameTarget);
        const Figures save =
            sideBySide(runs, {[&] { return ourSave(doc, dir.filePath("copy.pdf"), target); },
                              [&] { return mupdfSave(mupdf, dir.filePath("mupdf-copy.pdf"), mupdfTarget); },
                              [&] {
                                  return ourSave(doc, dir.filePath("plain-copy.pdf"), sameTarget,
                                                 OVD_SAVE_NO_OBJECT_STREAMS);
                              },
                              [&] { return qpdf({manual}, dir.filePath("qpdf.pdf")); }});
        out << QFileInfo(manual).fileName() << " save: ours " << save.ms[0] << " ms (" << QFileInfo(target).size()
            << " bytes), MuPDF's writer " << save.ms[1] << " ms (" << QFileInfo(mupdfTarget).size() << " bytes), ratio "
            << save.ratio(0, 1) << Qt::endl;
        out << "  ours in MuPDF's format (no object streams) " << save.ms[2] << " ms (" << QFileInfo(sameTarget).size()
            << " bytes), ratio to MuPDF " << save.ratio(2, 1) << " | qpdf " << save.ms[3] << " ms ("
            << QFileInfo(dir.filePath("qpdf.pdf")).size() << " bytes), ours/qpdf " << save.ratio(0, 3) << Qt::endl;
        mupdf.close();
        doc->close();
        OVD_ReleaseDocument(doc);

        if (!manual.endsWith(QLatin1String("fullrefman.pdf")))
            continue;
        const Figures cut = sideBySide(
            runs,
            {[&] {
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
                 MuPdfSide side;
                 side.setCollectGarbage(true);
                 return side.open(manual) && side.deletePages(99, 2000) &&
                        mupdfSave(side, dir.filePath("cut-mupdf-copy.pdf"), dir.filePath("cut-mupdf.pdf"));
             },
             [&] {
                 return qpdf({"--empty", "--pages", manual, "1-99,2001-z", "--"}, dir.filePath("cut-qpdf.pdf"));
             }});
        const auto size = [&dir](const char* name) { return double(QFileInfo(dir.filePath(name)).size()); };
        out << "pages 100-2000 removed and saved: ours " << cut.ms[0] << " ms, MuPDF " << cut.ms[1]
            << " ms, time ratio " << cut.ratio(0, 1) << ", size ratio " << size("cut-ours.pdf") / size("cut-mupdf.pdf")
            << " | qpdf " << cut.ms[2] << " ms, time ratio " << cut.ratio(0, 2) << ", size ratio "
            << size("cut-ours.pdf") / size("cut-qpdf.pdf") << Qt::endl;
    }
    OVD_UnInit();
    return 0;
}
