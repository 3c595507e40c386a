// OCR from a document tab to a searchable result, through the main window and real dialogs: a
// scanned file is opened, OCR is asked for after a save, the missing language pack is offered
// and downloaded from the local service, the OCR dialog runs the real child over Tesseract, the
// result opens in a tab of its own and that tab's search panel finds a word of the scan.
// With ORV_OCR_SHOTS naming a folder, each step is saved there as a picture (the whole screen
// under a real X server, the dialog alone offscreen).

#include "ControllerFixture.h"
#include "LocalService.h"
#include "MainWindowTestUtil.h"
#include "OcrPackService.h"
#include "PdfTools.h"
#include "ScanPdf.h"
#include "TestPdf.h"
#include "WalkShots.h"
#include "app/Framework.h"
#include "app/SignalCenter.h"
#include "app/TextProperty.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/OcrProcessWidget.h"
#include "convert/OcrWidget.h"
#include "convert/PdfOcrEngine.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/DocTabPage.h"
#include "doctab/RightStackedView.h"
#include "edit/EditCellItem.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFPage.h"
#include "engine/SetPropertiesCommand.h"
#include "mainwindow/MainWindow.h"
#include "mainwindow/nTabWidget.h"
#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/TextDialogWidget.h"

#include <lintaro/Lintaro.h>
#include <ravelith/IEditing.h>
#include <ravelith/Ravelith.h>

#include <QComboBox>
#include <QLineEdit>
#include <QListView>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QUndoStack>
#include <QtTest>

namespace {

struct Word {
    QString text;
    double x0, y0, x1, y1;
};

// The words of page 1 as `pdftotext -bbox` reads them, in its order.
QList<Word> words(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/pdftotext"), {"-bbox", "-f", "1", "-l", "1", pdf, "-"});
    tool.waitForFinished(60000);
    const QString xml = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression word(QStringLiteral(
        "<word xMin=\"([\\d.]+)\" yMin=\"([\\d.]+)\" xMax=\"([\\d.]+)\" yMax=\"([\\d.]+)\">([^<]*)</word>"));
    QList<Word> found;
    for (auto it = word.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        found.append({m.captured(5), m.captured(1).toDouble(), m.captured(2).toDouble(), m.captured(3).toDouble(),
                      m.captured(4).toDouble()});
    }
    return found;
}

// Where the letters of `word` follow each other in MuPDF's structured text.
qsizetype textIndex(const QString& xml, const QString& word)
{
    static const QRegularExpression letter(QStringLiteral("c=\"([^\"]*)\""));
    QString letters;
    QList<qsizetype> at;
    for (auto it = letter.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        letters += m.captured(1).left(1);
        at.append(m.capturedStart());
    }
    const qsizetype found = letters.indexOf(word);
    return found < 0 ? -1 : at.at(found);
}

// The text size of page 1's line holding `word`, as MuPDF reads it from the file.
double lineSize(const QString& pdf, const QString& word)
{
    QProcess tool;
    tool.start(QStringLiteral("/usr/bin/mutool"), {"draw", "-F", "stext", "-o", "-", pdf, "1"});
    tool.waitForFinished(60000);
    const QString xml = QString::fromUtf8(tool.readAllStandardOutput());
    static const QRegularExpression size(QStringLiteral("<font name=\"[^\"]*\" size=\"([\\d.]+)\">"));
    double found = 0;
    // The span that holds the word's letters, found from its text.
    const qsizetype text = textIndex(xml, word);
    for (auto it = size.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if (m.capturedStart() > text)
            break;
        found = m.captured(1).toDouble();
    }
    return found;
}

// The pixel rows of a page drawn dark across half its width or more: its rules.
QList<int> ruleRows(const QImage& page)
{
    const QImage grey = page.convertToFormat(QImage::Format_Grayscale8);
    QList<int> rows;
    for (int y = 0; y < grey.height(); ++y) {
        const uchar* line = grey.constScanLine(y);
        int dark = 0;
        for (int x = 0; x < grey.width(); ++x)
            dark += line[x] < 96 ? 1 : 0;
        if (dark > grey.width() / 2)
            rows.append(y);
    }
    return rows;
}

} // namespace

class TstOcrWalk : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<LocalService> m_service;
    std::unique_ptr<LocalServiceEnvironment> m_environment;
    QTimer m_poll;
    QStringList m_seen;
    QHash<QWidget*, int> m_ages;
    int m_pickLanguage = -1;
    bool m_editable = false; // the dialog picks Scan to editable text
    QStringList m_texts; // the messages answered, in order
    WalkShots m_shots{"ORV_OCR_SHOTS", QStringLiteral("ocr")};

    void shot(const QString& name, QWidget* widget) { m_shots.take(name, widget); }

    // Plays the user's part in the dialogs once they have been painted.
    void poll()
    {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* frame = qobject_cast<BaseDialog*>(top);
            if (!frame || !frame->isVisible() || ++m_ages[frame] < 4)
                continue;
            if (frame->findChild<OcrDownloadWidget*>() && !m_seen.contains("download prompt")) {
                m_seen << "download prompt";
                shot("download-prompt", frame);
                frame->findChild<QPushButton*>("Download")->click();
            } else if (auto* dialog = frame->findChild<OcrWidget*>(); dialog && !m_seen.contains("dialog")) {
                m_seen << "dialog";
                if (m_pickLanguage >= 0)
                    pickLanguage(dialog, m_pickLanguage);
                dialog->findChild<QComboBox*>("comboBoxPageRange")->setCurrentIndex(1);
                dialog
                    ->findChild<QRadioButton*>(m_editable ? QStringLiteral("radioButtonEditableText")
                                                          : QStringLiteral("radioButtonSearchableText"))
                    ->setChecked(true);
                shot("dialog", frame);
                frame->findChild<QPushButton*>("Perform OCR")->click();
            } else if (auto* box = frame->findChild<TextDialogWidget*>()) {
                if (!m_seen.contains("download done")) {
                    m_seen << "download done";
                    shot("download-done", frame);
                }
                m_texts << box->textLabel()->text();
                frame->findChild<QPushButton*>("OK")->click();
            } else if (auto* progress = frame->findChild<OcrProcessWidget*>();
                       progress && !m_seen.contains("progress") &&
                       progress->findChild<QProgressBar*>("progressBar")->value() > 0) {
                m_seen << "progress";
                shot("progress", frame);
            }
        }
    }

    // Opens the language list and clicks the row, as the user picks a language.
    static void pickLanguage(OcrWidget* dialog, int row)
    {
        auto* combo = dialog->findChild<OvdComboBoxCheck*>("OcrLanguagesComboBox");
        combo->showPopup();
        QListView* list = combo->listView();
        const QModelIndex index = list->model()->index(row, 0);
        list->scrollTo(index);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        combo->hidePopup();
    }

    // A change and a save whose end asks for OCR, as the OCR command does with a changed document.
    static void saveThenOcr(DocTabPage* page, const QString& title)
    {
        editTitle(page, title);
        emit page->controller()->signalCenter()->saveFile(SaveThenOcr);
    }

    // The file opened in a new main window, once the document's tasks are done; null when it
    // did not open.
    DocTabPage* openInWindow(const QString& input, MainWindow** window)
    {
        auto* shown = new MainWindow;
        shown->resize(1400, 900);
        shown->show();
        shown->OnOpenFileWithTag(input, {});
        *window = shown;
        DocTabPage* page = shown->docTabPage(shown->tabWidget()->findTabByTip(input, Qt::CaseSensitive));
        const auto settled = [page] {
            return page->controller()->document() && page->controller()->pendingTaskIds().isEmpty();
        };
        return page && QTest::qWaitFor(settled, 20000) ? page : nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        // The program's own look, so that the pictures show what a user sees.
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        QVERIFY(qss.open(QIODevice::ReadOnly | QIODevice::Text));
        qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        skipDefaultAppQuestion();
        m_service = std::make_unique<LocalService>();
        m_environment = std::make_unique<LocalServiceEnvironment>(*m_service);
        QVERIFY(serveOcrPack(*m_service, *m_environment, m_dir.path()));
        connect(&m_poll, &QTimer::timeout, this, &TstOcrWalk::poll);
        m_poll.start(50);
    }

    void cleanupTestCase()
    {
        m_poll.stop();
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnNo); });
        for (MainWindow* window : Framework::instance()->mainWindows())
            delete window;
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        DialogMgr::setAnswerer({});
        QDir(OcrDownloadProcess::componentFolder()).removeRecursively();
        OcrWidget::release();
        OVD_UnInit();
    }

    void scanBecomesSearchable()
    {
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(3, 0)).addPage(ScanPdf::sampleLines(2, 2), 90);
        const QString input = m_dir.filePath(QStringLiteral("scan.pdf"));
        QVERIFY(scan.write(input));
        const QString known = QStringLiteral("lanterns"); // on the turned page

        MainWindow* window = nullptr;
        DocTabPage* page = openInWindow(input, &window);
        QVERIFY(page);
        QTest::qWait(300);
        shot("scan-open", window);

        // Without a language pack the download is offered first and installs one; with the
        // machine's own English pack the command goes straight to the dialog.
        const bool needsDownload = !OcrDownloadProcess::isOcrReady();
        saveThenOcr(page, QStringLiteral("First"));
        if (needsDownload) {
            QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains("download prompt"), 20000);
            QTRY_VERIFY_WITH_TIMEOUT(OcrDownloadProcess::isOcrReady() && !OcrDownloadProcess::instance()->isBusy(), 30000);
            // Now the dialog: all pages, searchable text; the result opens in a tab of its own.
            saveThenOcr(page, QStringLiteral("Second"));
        }
        const auto resultTab = [window]() -> DocTabPage* {
            for (DocTabPage* tab : window->tabPages())
                if (tab->controller()->documentInfo().path().endsWith(QLatin1String("/ocrTemp/scan_OCR.pdf")))
                    return tab;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(resultTab(), 60000);
        QVERIFY(!needsDownload || m_seen.contains("download done"));
        QVERIFY(m_seen.contains("dialog"));
        DocTabPage* result = resultTab();
        QTRY_VERIFY_WITH_TIMEOUT(result->controller()->document() && result->controller()->pendingTaskIds().isEmpty(),
                                 20000);

        // The result tab's own search panel finds the scanned word.
        emit result->controller()->signalCenter()->searchBarShow();
        auto* bar = qobject_cast<SearchBar*>(result->rightStackedView()->widgetOfType(3));
        QVERIFY(bar);
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        bar->searchEdit()->setText(known);
        QVERIFY(done.wait(20000));
        QTRY_VERIFY(bar->resultCount() >= 1);
        QTest::qWait(500);
        shot("result-search", window);
    }

    // A page with text of its own is not recognised again, and the user is told so.
    void textPageIsLeftAndSaid()
    {
        if (!OcrDownloadProcess::isOcrReady())
            QSKIP("no OCR language: the command offers the download before the dialog");
        const QString born = m_dir.filePath(QStringLiteral("born.pdf"));
        QVERIFY(TestPdf()
                    .addPage(612, 792)
                    .addText(72, 700, 14, QStringLiteral("Quarterly figures exceeded every forecast this year"))
                    .addText(72, 670, 14, QStringLiteral("Marmalade sales doubled in the northern shops"))
                    .write(born));
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(3, 0));
        const QString scanned = m_dir.filePath(QStringLiteral("scanned.pdf"));
        QVERIFY(scan.write(scanned));
        const QString input = m_dir.filePath(QStringLiteral("mixed.pdf"));
        QCOMPARE(
            QProcess::execute(QStringLiteral("/usr/bin/qpdf"), {QStringLiteral("--empty"), QStringLiteral("--pages"),
                                                                born, scanned, QStringLiteral("--"), input}),
            0);
        MainWindow* window = nullptr;
        DocTabPage* page = openInWindow(input, &window);
        QVERIFY(page);
        m_seen.clear();
        m_texts.clear();
        saveThenOcr(page, QStringLiteral("Mixed"));
        const QString told = QStringLiteral("Page 1 already had text of its own and was not recognised again.");
        QTRY_VERIFY_WITH_TIMEOUT(m_texts.contains(told), 60000);
        QVERIFY(m_seen.contains("dialog"));
        const auto resultPath = []() -> QString {
            for (MainWindow* shown : Framework::instance()->mainWindows()) {
                for (DocTabPage* tab : shown->tabPages()) {
                    const QString path = tab->controller()->documentInfo().path();
                    if (path.contains(QLatin1String("/ocrTemp/mixed_OCR")))
                        return path;
                }
            }
            return {};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!resultPath().isEmpty(), 20000);
        // The text page keeps its words once; the scan got its own.
        QCOMPARE(pdftools::pdftotextPage(resultPath(), 0).count(QStringLiteral("Marmalade")), 1);
        QVERIFY(pdftools::pdftotextPage(resultPath(), 1).contains(QStringLiteral("quick")));
    }

    // Scan to editable text: the scanned words become page text that the ribbon's Edit tool
    // edits in place, and the saved page reads the edited word once, with no scanned copy left
    // drawn under it as a second word.
    void scanBecomesEditableText()
    {
        if (!OcrDownloadProcess::isOcrReady())
            QSKIP("no OCR language: the command offers the download before the dialog");
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(3, 0));
        const QString input = m_dir.filePath(QStringLiteral("editable.pdf"));
        QVERIFY(scan.write(input));
        MainWindow* window = nullptr;
        DocTabPage* page = openInWindow(input, &window);
        QVERIFY(page);
        m_seen.clear();
        m_texts.clear();
        m_editable = true;
        saveThenOcr(page, QStringLiteral("Editable"));
        const auto resultTab = []() -> DocTabPage* {
            for (MainWindow* shown : Framework::instance()->mainWindows())
                for (DocTabPage* tab : shown->tabPages())
                    if (tab->controller()->documentInfo().path().contains(QLatin1String("/ocrTemp/editable_OCR")))
                        return tab;
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(resultTab(), 60000);
        m_editable = false;
        DocTabPage* result = resultTab();
        QTRY_VERIFY_WITH_TIMEOUT(result->controller()->document() && result->controller()->pendingTaskIds().isEmpty(),
                                 20000);
        const QString path = result->controller()->documentInfo().path();
        QCOMPARE(pdftools::pdftotextPage(path, 0).count(QStringLiteral("quick")), 1);
        const QStringList overlapsBefore = overlappingLines(path);

        result->ribbonBar()->editAction()->trigger();
        DocumentView* view = result->documentView().data();
        const auto blockWith = [view](const QString& word) -> EditCellItem* {
            PageItem* item = view->pageItemAt(0);
            if (!item)
                return nullptr;
            for (const auto& block : item->cellItems())
                if (block->paragraph() && QString::fromStdU16String(block->paragraph()->text(-1, -1)).contains(word))
                    return block.data();
            return nullptr;
        };
        QTRY_VERIFY_WITH_TIMEOUT(blockWith(QStringLiteral("quick")), 20000);
        EditCellItem* block = blockWith(QStringLiteral("quick"));
        QTRY_VERIFY(block->isVisible());
        // A click just left of the k puts the caret before it; typing there changes the word.
        const int k = QString::fromStdU16String(block->paragraph()->text(-1, -1)).indexOf(QLatin1String("quick")) + 4;
        PDSDK_FloatPoint top;
        PDSDK_FloatPoint bottom;
        PDSDK_FloatPoint next;
        PDSDK_FloatPoint nextBottom;
        QVERIFY(block->paragraph()->caretLine(k, top, bottom));
        QVERIFY(block->paragraph()->caretLine(k + 1, next, nextBottom));
        const QPointF onPage =
            block->pdfPage()->mapPoint(top.x + (next.x - top.x) * 0.25f, (top.y + bottom.y) / 2, false);
        const QPoint click = view->mapFromScene(view->pageItemAt(0)->mapToScene(onPage));
        // The panel still shows the format of a block the user was in before (16 pt), and learns
        // this caret's format from a task; keys typed straight after the click, before that
        // answer is in, go on in the word's own format.
        const TextProperty word = EditCellItem::textPropertyOf(block->paragraph(), k - 1);
        TextProperty before = word;
        before.size = 16;
        emit result->controller()->signalCenter()->textPropertyFromItem(before);
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, click);
        EditPanelAnswers* panel = result->controller()->signalCenter()->editAnswers().panel();
        QVERIFY(panel);
        const TextProperty shown = panel->newTextProperty();
        QCOMPARE(shown.size, 16.f);
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : view->viewport();
        QTest::keyClicks(target, QStringLiteral("er"));
        QTRY_VERIFY_WITH_TIMEOUT(blockWith(QStringLiteral("quicerk")), 10000);
        for (const int typed : {k, k + 1}) {
            const TextProperty got =
                EditCellItem::textPropertyOf(blockWith(QStringLiteral("quicerk"))->paragraph(), typed);
            QCOMPARE(got.face, word.face);
            QCOMPARE(got.size, word.size);
        }
        QTRY_VERIFY_WITH_TIMEOUT(result->controller()->pendingTaskIds().isEmpty(), 10000);
        shot("editable-edited", window);

        QVERIFY(fixtures::save(result->controller()));
        const QString saved = result->controller()->documentInfo().path();
        QString report;
        QVERIFY2(pdftools::qpdfCheck(saved, &report), qPrintable(report));
        const QString text = pdftools::pdftotextPage(saved, 0);
        // The letters stand in their order on the line, the typed ones in the word's face.
        QVERIFY2(
            QString(text).remove(QRegularExpression(QStringLiteral("\\s"))).contains(QLatin1String("Thequicerkbrown")),
            qPrintable(text));
        // The typed letters join the word: no gap a reader takes for a space ("quic erk").
        QVERIFY2(text.count(QStringLiteral("quicerk")) == 1, qPrintable(text));
        QCOMPARE(text.count(QStringLiteral("quick")), 0);
        QVERIFY(text.contains(QStringLiteral("brown")));
        // The paragraph that grew draws over no other line: what follows moves down.
        QStringList drawnOver = overlappingLines(saved);
        for (const QString& pair : overlapsBefore)
            drawnOver.removeOne(pair);
        QVERIFY2(drawnOver.isEmpty(), qPrintable(drawnOver.join('\n')));
        QVERIFY2(text.contains(QStringLiteral("Paper records are scanned")), qPrintable(text));
    }

    // A real title page scanned (R-intro's, with its two rules) made editable: each line's words
    // stand where the scan has them with the scan's gaps, lines of one size in the source get one
    // size, and the rules are still drawn.
    void titlePageBecomesEditableInPlace()
    {
        if (!OcrDownloadProcess::isOcrReady())
            QSKIP("no OCR language: the command offers the download before the dialog");
        const QString manual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");
        QVERIFY2(QFile::exists(manual), "R-intro.pdf (r-doc-pdf) is needed");
        // The scan: the page at 300 dpi in grey, as a scanner gives it.
        const QString picture = m_dir.filePath(QStringLiteral("title"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/pdftoppm"),
                                   {"-f", "1", "-l", "1", "-r", "300", "-gray", "-png", "-singlefile", manual, picture}),
                 0);
        const QString input = m_dir.filePath(QStringLiteral("title.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/convert"), {"-units", "PixelsPerInch", "-density", "300",
                                                                         picture + ".png", picture + "300.png"}),
                 0);
        QCOMPARE(QProcess::execute(QStringLiteral("/usr/bin/mutool"), {"convert", "-o", input, picture + "300.png"}), 0);
        MainWindow* window = nullptr;
        DocTabPage* page = openInWindow(input, &window);
        QVERIFY(page);
        m_seen.clear();
        m_editable = true;
        saveThenOcr(page, QStringLiteral("Title"));
        const auto resultPath = []() -> QString {
            for (MainWindow* shown : Framework::instance()->mainWindows())
                for (DocTabPage* tab : shown->tabPages())
                    if (tab->controller()->documentInfo().path().contains(QLatin1String("/ocrTemp/title_OCR")))
                        return tab->controller()->documentInfo().path();
            return {};
        };
        QTRY_VERIFY_WITH_TIMEOUT(!resultPath().isEmpty(), 60000);
        m_editable = false;
        const QString result = resultPath();

        // Words where the source has them: each pair of neighbours on a line keeps its gap.
        const QList<Word> source = words(manual);
        const QList<Word> placed = words(result);
        int pairs = 0;
        for (qsizetype i = 1; i < source.size(); ++i) {
            const Word& a = source.at(i - 1);
            const Word& b = source.at(i);
            if (std::abs(a.y1 - b.y1) > 2)
                continue;
            for (qsizetype j = 1; j < placed.size(); ++j) {
                if (placed.at(j - 1).text != a.text || placed.at(j).text != b.text)
                    continue;
                ++pairs;
                const double gap = b.x0 - a.x1;
                const double shown = placed.at(j).x0 - placed.at(j - 1).x1;
                QVERIFY2(std::abs(placed.at(j - 1).x0 - a.x0) < 3 && std::abs(shown - gap) < 0.35 * (a.y1 - a.y0),
                         qPrintable(QStringLiteral("%1 %2: gap %3, shown %4").arg(a.text, b.text).arg(gap).arg(shown)));
            }
        }
        QVERIFY2(pairs >= 12, qPrintable(QString::number(pairs)));
        // The authors' two lines share one size in the source, and in the result.
        const double authors = lineSize(result, QStringLiteral("Venables"));
        const double team = lineSize(result, QStringLiteral("Team"));
        QVERIFY2(authors > 10 && std::abs(team / authors - 1) < 0.12,
                 qPrintable(QStringLiteral("%1 and %2").arg(authors).arg(team)));
        // The rules under the title and under the authors are still drawn.
        const QImage before = pdftools::pdftoppmPage(input, 0, 72);
        const QImage after = pdftools::pdftoppmPage(result, 0, 72);
        QVERIFY(!before.isNull() && before.size() == after.size());
        const QList<int> rules = ruleRows(before);
        QVERIFY2(rules.size() >= 2, "the scan shows no rules");
        QCOMPARE(ruleRows(after), rules);
    }

    // Pairs of lines of page 1 drawn over each other.
    static QStringList overlappingLines(const QString& pdf) { return pdftools::overlaps(pdftools::lineBoxes(pdf, 1)); }

    // A language the machine lacks (French): the dialog's list says so, and Perform OCR offers the
    // download instead of failing; the download puts the language in place.
    void missingLanguageIsDownloadedFirst()
    {
        if (OcrDownloadProcess::isLanguagePresent(QStringLiteral("French")))
            QSKIP("this machine has French OCR data already");
        if (!OcrDownloadProcess::isOcrReady())
            QSKIP("no OCR language at all: the command offers the download before the dialog");
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(2, 0));
        const QString input = m_dir.filePath(QStringLiteral("lettre.pdf"));
        QVERIFY(scan.write(input));
        MainWindow* window = nullptr;
        DocTabPage* page = openInWindow(input, &window);
        QVERIFY(page);

        m_seen.clear();
        m_pickLanguage = 5; // French
        QSignalSpy failed(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        QSignalSpy started(PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart);
        saveThenOcr(page, QStringLiteral("Lettre"));
        QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains("dialog"), 20000);
        m_pickLanguage = -1;
        QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains("download prompt"), 20000);
        QTRY_VERIFY_WITH_TIMEOUT(m_seen.contains("download done"), 30000);
        QTRY_VERIFY(!OcrDownloadProcess::instance()->isBusy());
        QVERIFY(OcrDownloadProcess::isLanguagePresent(QStringLiteral("French")));
        QVERIFY(OcrDownloadProcess::isInstalled({QStringLiteral("English"), QStringLiteral("French")}));
        QVERIFY(started.isEmpty());
        QVERIFY(failed.isEmpty());
        // Now the list has nothing left to download.
        auto* combo = OcrWidget::instance()->findChild<OvdComboBoxCheck*>("OcrLanguagesComboBox");
        OcrWidget::instance()->initUi();
        QVERIFY(combo->itemNote(5).isEmpty());
    }
};

QTEST_MAIN(TstOcrWalk)
#include "tst_ocrwalk.moc"
