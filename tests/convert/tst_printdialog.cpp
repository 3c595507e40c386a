/*
 * Checks the print dialog from its form fields to the finished PDF, in a process that is made to
 * see no print queue. Some tests bind a dialog to a document and read back the request it fills.
 * Others go through the ribbon button or the controller's print route, answer the dialog from a
 * callback, and inspect the written file with command line PDF tools. The suite opens one
 * twelve-page document at the start and shares it between tests, so the engine must be up before
 * it and go down after it. Previews and prints report through the same jobFinished signal, so
 * waiting code has to tell them apart.
 */
#include "../doctab/RibbonFixture.h"
#include "../widgets/FileDialogAnswerer.h"
#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "PrintRoad.h"
#include "TestPdf.h"
#include "app/PrintRequest.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "convert/WindowsPrint.h"
#include "ravelith/Ravelith.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QWheelEvent>
#include <QtTest>

namespace {

// Twelve pages, each with a large bar of its own colour at its own height, so that a sheet shows
// which pages lie on it and where.
QByteArray barsFixture()
{
    // Hues step by 30 degrees, so the twelve pages run from 0 to 330 with no colour used twice.
    // Heights repeat after four pages: pages 1 and 5 both start at y = 80, yet differ in hue by
    // 120. Neighbouring pages differ in both colour and height, which is what a comparison of
    // images needs to tell one sheet from the next.
    TestPdf pdf;
    for (int i = 0; i < 12; ++i) {
        pdf.addPage(595, 842).addText(60, 780, 28, QStringLiteral("PAGE-%1").arg(i));
        const double y = 80 + 150 * (i % 4);
        pdf.addRect({60, y, 535, y + 130}, QColor::fromHsv(30 * i, 230, 220));
    }
    return pdf.build();
}

// The words on one sheet of a PDF, within the rectangle in points, sorted.
QStringList wordsIn(const QString& pdf, int sheet, const QRect& area)
{
    // pdftotext counts pages from 1 while sheet counts from 0, hence the + 1 for both the first
    // and last page. The crop box is given in pixels at the tool's default of 72 dpi, where one
    // pixel is one point, so the rectangle passes through unscaled. The closing "-" sends the text
    // to standard output.
    QProcess text;
    text.start(QStringLiteral("/usr/bin/pdftotext"),
               {QStringLiteral("-f"), QString::number(sheet + 1), QStringLiteral("-l"), QString::number(sheet + 1),
                QStringLiteral("-x"), QString::number(area.x()), QStringLiteral("-y"), QString::number(area.y()),
                QStringLiteral("-W"), QString::number(area.width()), QStringLiteral("-H"),
                QString::number(area.height()), pdf, QStringLiteral("-")});
    text.waitForFinished(30000);
    // If the tool does not run, the output is empty and so is the list, and the caller's
    // comparison with an expected word fails.
    QStringList words = QString::fromUtf8(text.readAllStandardOutput())
                            .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
    // The tool's reading order depends on how the text is placed on the sheet, so sorting gives
    // the caller a fixed order to compare with.
    words.sort();
    return words;
}

} // namespace

// The slots run in the order they are declared, in one process. A change to something
// application-wide, such as the style sheet, the dialog answerer or the PDF output, therefore has
// to be undone before the next slot begins.
class TstPrintDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // The controller for twelve.pdf, opened in initTestCase and used by each dialog that comes
    // from makeDialog. A test that needs other pages opens a controller of its own.
    QSharedPointer<DocBusinessController> m_document;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    // Takes the same two steps as the program's service: create, then bind to the shared document.
    // The dialog comes back hidden; tests that only read the form leave it so, while those that
    // need focus, layout or painting show it first.
    QSharedPointer<PrinterOption> makeDialog()
    {
        const auto service = PrinterInstance::instance();
        auto dialog = service->createPrinterOption();
        service->bindDocument(m_document.data(), dialog);
        return dialog;
    }

    // Looks a widget up by object name and type together. findChild gives null if either does not
    // match, and the callers use the result at once, so the names in this file have to follow the
    // dialog's.
    template <typename T> static T* child(const QSharedPointer<PrinterOption>& dialog, const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        // No print queue whatever the machine has: the scheduler's socket is nowhere.
        qputenv("CUPS_SERVER", QFile::encodeName(path(QStringLiteral("no-cups.sock"))));
        // Sends QStandardPaths to its separate test locations, so settings written during the run
        // stay away from the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(m_dir.isValid());
        // The print service has to be installed before a test asks PrinterInstance for a dialog or
        // the printer manager.
        PrinterInstance::installPrintService();
        QVERIFY(fixtures::writeBytes(path("twelve.pdf"), TestPdf::markedPages(12).build()));
        m_document = fixtures::openController(path("twelve.pdf"));
        QVERIFY(m_document);
    }

    void cleanupTestCase()
    {
        // The document goes first, while the engine that opened it is still running.
        m_document.reset();
        OVD_UnInit();
    }

    // With no print queue the printer box offers "Print to File (PDF)" alone, and Print is on.
    void noQueueOffersPrintToFile()
    {
        // Guards the whole premise: with a queue present, the counts and texts below would depend
        // on the machine.
        QVERIFY(QPrinterInfo::availablePrinters().isEmpty());
        const auto service = PrinterInstance::instance();
        auto dialog = service->createPrinterOption();
        // Attached between creation and binding, so that a button signal sent during the binding
        // is caught as well.
        QSignalSpy enable(dialog.data(), &AbsDialogWidget::SigButtonEnable);
        service->bindDocument(m_document.data(), dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto* printers = child<QComboBox>(dialog, "printerComBox");
        QCOMPARE(printers->count(), 1);
        QCOMPARE(printers->currentText(), QStringLiteral("Print to File (PDF)"));
        QVERIFY(dialog->printsToFile());
        QTRY_VERIFY(!enable.isEmpty());
        // The second argument carries the on/off state. Only the last signal counts, as the state
        // may change while the form fills.
        QCOMPARE(enable.last().at(1).toBool(), true);
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        // The entry's caption is shown text only: the request's printer has no name instead of one
        // that no queue answers to.
        QVERIFY(job->printer->printerName().isEmpty());
        dialog->hide();
    }

    // From the ribbon's print button with no queue: two pages to a sheet turns the sheet to
    // landscape, Print asks where the file goes, and the file holds the sheets as they print:
    // two pages side by side on each landscape sheet.
    void printToFileFromTheRibbon()
    {
        ribbontest::Ribbon ribbon(path("twelve.pdf"));
        QVERIFY(ribbon.bar);
        const QString out = path(QStringLiteral("two-up.pdf"));
        FileDialogAnswerer files({out});
        bool turned = false;
        // The driver is in place before the click because the dialog is answered while
        // clickQuickPrint is still running; the dialog count is compared directly after it. The
        // orientation button is read inside the callback, while the dialog surely exists.
        // Returning true goes on to print.
        printroad::DialogDriver driver([&turned](PrinterOption* dialog) {
            auto* layout = dialog->findChild<QComboBox*>(QStringLiteral("printTypeComBox"));
            printroad::chooseByKeys(layout, QStringLiteral("Multiple pages per sheet (1 x 2)"));
            turned = dialog->findChild<QAbstractButton*>(QStringLiteral("LandscapeRBtn"))->isChecked();
            return true;
        });
        // Spied on before the click, so a job that ends quickly is not missed.
        QSignalSpy finished(PrinterInstance::instance()->printerManager().data(), &PrinterManger::jobFinished);
        QVERIFY(printroad::clickQuickPrint(ribbon.bar));
        QCOMPARE(driver.dialogs(), 1);
        QVERIFY(turned);
        // Previews finish through this signal too, so the wait is for a request whose preview flag
        // is off; the first signal to arrive may well belong to a preview.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 60000);
        QTRY_VERIFY(!printroad::progressWindow());
        QCOMPARE(files.shown(), 1);
        // The proposed name is built from the document's: twelve.pdf gives twelve-print.pdf.
        QCOMPARE(QFileInfo(files.proposed()).fileName(), QStringLiteral("twelve-print.pdf"));
        QVERIFY(driver.messages().isEmpty());
        QVERIFY(pdftools::qpdfCheck(out));
        const QImage first = pdftools::pdftoppmPage(out, 0, 72);
        QVERIFY(first.width() > first.height());
        // Twelve pages at two to a sheet make six sheets. A landscape A4 sheet is 842 x 595
        // points, so each half is 421 wide: sheet 0 holds PAGE-0 on the left and PAGE-1 on the
        // right, sheet 5 holds PAGE-10 and PAGE-11. Reading the halves apart checks the order,
        // which the sorted words of a whole sheet could not show.
        for (int sheet = 0; sheet < 6; ++sheet) {
            QCOMPARE(wordsIn(out, sheet, QRect(0, 0, 421, 595)), QStringList{QStringLiteral("PAGE-%1").arg(2 * sheet)});
            QCOMPARE(wordsIn(out, sheet, QRect(421, 0, 421, 595)),
                     QStringList{QStringLiteral("PAGE-%1").arg(2 * sheet + 1)});
        }
        // Sheets count from 0, so index 6 would be a seventh; a null image shows that the file
        // ends after six.
        QVERIFY(pdftools::pdftoppmPage(out, 6, 72).isNull());
    }

    // Opened from the ribbon's print button, the dialog is "Print", described by the document it
    // prints, and holds no line of words that labels nothing: a screen reader reads such lines as
    // the dialog's own text when it opens (the preview's "Scale:100% | Page: ..." was read so).
    void readAsPrintWithNoStrayText()
    {
        ribbontest::Ribbon ribbon(path("twelve.pdf"));
        QVERIFY(ribbon.bar);
        QString name, description;
        QStringList stray;
        // The callback writes into the three locals above, which are declared before the driver
        // and so outlive it.
        printroad::DialogDriver driver([&](PrinterOption* dialog) {
            QWidget* frame = dialog->window();
            auto* tip = dialog->findChild<QLabel*>(QStringLiteral("PaperTipLab"));
            // The tip above the preview is filled in late. Walking the tree while it is still
            // empty would overlook the very line this test is about. On a timeout the name stays
            // empty, and the check after the click fails.
            if (!tip || !QTest::qWaitFor([tip] { return !tip->text().isEmpty(); }, 30000))
                return false;
            QAccessibleInterface* face = QAccessible::queryAccessibleInterface(frame);
            name = face->text(QAccessible::Name);
            description = face->text(QAccessible::Description);
            // A depth-first walk with its own stack, starting at the window. Invisible children
            // are not pushed, so whatever lies beneath them is passed over too.
            QList<QAccessibleInterface*> walk{face};
            while (!walk.isEmpty()) {
                QAccessibleInterface* node = walk.takeLast();
                for (int i = 0; i < node->childCount(); ++i)
                    if (QAccessibleInterface* child = node->child(i); child && !child->state().invisible)
                        walk << child;
                const QString words = node->text(QAccessible::Name).simplified();
                // A line is stray if it is static text of three words or more, has no accessible
                // relation and is not part of the window's name. "Scale:100% | Page: 21*29.7cm"
                // splits into four words and would be caught. A label tied to a field as its buddy
                // has a relation and passes, and short captions fall under the limit.
                if (node->role() == QAccessible::StaticText && words.split(QLatin1Char(' ')).size() >= 3 &&
                    node->relations().isEmpty() && !name.contains(words))
                    stray << words;
            }
            // Answers without printing, as only the opened dialog matters here.
            return false;
        });
        QVERIFY(printroad::clickQuickPrint(ribbon.bar));
        QTRY_COMPARE(driver.dialogs(), 1);
        QTRY_VERIFY(!name.isEmpty());
        QCOMPARE(name, QStringLiteral("Print"));
        QCOMPARE(description, QStringLiteral("twelve.pdf"));
        QVERIFY2(stray.isEmpty(), qPrintable(stray.join(QLatin1String(" / "))));
    }

    // A wheel turned over a box of the settings panel leaves its value alone unless the box was
    // clicked into first.
    void wheelPassesOverTheBoxes()
    {
        const auto dialog = makeDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto* copies = child<QSpinBox>(dialog, "printCountSpin");
        auto* range = child<QComboBox>(dialog, "pageRangeComBox");
        // Up raises the copies, down moves the range to its next item.
        const auto wheel = [](QWidget* target, int delta) {
            // The event is sent straight to the widget and handled before sendEvent returns, so
            // the values can be compared at once. A delta of 120 is one notch of a usual wheel.
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        // Takes the focus away from the boxes, since a box that happened to have it on opening
        // would rightly accept the wheel.
        dialog->setFocus();
        wheel(copies, 120);
        wheel(range, -120);
        QCOMPARE(copies->value(), 1);
        QCOMPARE(range->currentIndex(), 0);
        // Clicks near the left edge, in the text part of the spin box. A click on its arrows would
        // change the value by itself and spoil the count.
        QTest::mouseClick(copies, Qt::LeftButton, {}, QPoint(8, copies->height() / 2));
        QTRY_VERIFY(copies->hasFocus());
        wheel(copies, 120);
        QCOMPARE(copies->value(), 2);
        dialog->hide();
    }

    // Every setting is in view at once: the panel needs no scrolling, in the program's own look.
    void settingsFitWithoutScrolling()
    {
        QFile qss(QStringLiteral(":/qss/docmarrow.qss"));
        // The style sheet belongs to the whole application, so the earlier one is kept and put
        // back at the end for the tests that follow.
        const QString saved = qApp->styleSheet();
        if (qss.open(QIODevice::ReadOnly | QIODevice::Text))
            qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        const auto dialog = makeDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto* scroll = child<QScrollArea>(dialog, "PrintSetScrArea");
        auto* last = child<QCheckBox>(dialog, "autoCenterCBtn");
        // The layout settles only after the window is shown, so the scroll range is polled until
        // it reaches 0.
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        // The lower edge of the auto-centre box in viewport coordinates. An empty scroll range
        // alone would not show that this box lies inside the visible area, so both are checked.
        const int bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
        QVERIFY2(scroll->verticalScrollBar()->maximum() == 0 && bottom <= scroll->viewport()->height(),
                 qPrintable(QStringLiteral("panel %1 high in a view of %2")
                                .arg(scroll->widget()->sizeHint().height())
                                .arg(scroll->viewport()->height())));
        dialog->hide();
        qApp->setStyleSheet(saved);
    }

    // The preview shows the sheets as they print, with their count: several pages per sheet,
    // a booklet's folded sides and a poster's parts, each sheet what the printed file's sheet is.
    void previewShowsTheSheets_data()
    {
        // Each row picks a layout for pages 1 to 8 and presses Next a number of times, so the
        // position reads nexts + 1 over the sheet count. Two per sheet gives 8 / 2 = 4 sheets, and
        // one press reaches 2/4. The booklet puts four pages on a leaf, which makes two leaves
        // with four sides. The poster spreads each page over four sheets: 8 x 4 = 32, and five
        // presses reach 6/32, a part of the second page.
        QTest::addColumn<QString>("layout");
        QTest::addColumn<int>("nexts");
        QTest::addColumn<QString>("position");
        QTest::newRow("two per sheet") << QStringLiteral("Multiple pages per sheet (1 x 2)") << 1 << "2/4";
        QTest::newRow("four per sheet") << QStringLiteral("Multiple pages per sheet (2 x 2)") << 0 << "1/2";
        QTest::newRow("booklet") << QStringLiteral("Booklet") << 1 << "2/4";
        QTest::newRow("poster") << QStringLiteral("Poster (2 x 2 sheets)") << 5 << "6/32";
        QTest::newRow("one per sheet") << QStringLiteral("One page per sheet") << 2 << "3/8";
    }

    void previewShowsTheSheets()
    {
        QFETCH(QString, layout);
        QFETCH(int, nexts);
        QFETCH(QString, position);
        // The slot runs once per row; the first run writes the file and the later ones reuse it.
        if (!QFile::exists(path("bars.pdf")))
            QVERIFY(fixtures::writeBytes(path("bars.pdf"), barsFixture()));
        auto document = fixtures::openController(path("bars.pdf"));
        QVERIFY(document);
        const auto service = PrinterInstance::instance();
        auto dialog = service->createPrinterOption();
        service->bindDocument(document.data(), dialog);
        QSignalSpy shown(dialog.data(), &PrinterOption::previewShown);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        // Custom is chosen before typing so that the typed range is the one in force; Return then
        // commits it as a user would.
        QVERIFY(printroad::chooseByKeys(child<QComboBox>(dialog, "pageRangeComBox"), QStringLiteral("Custom")));
        auto* range = child<QLineEdit>(dialog, "pageRangLEdit");
        QTest::mouseClick(range, Qt::LeftButton);
        range->selectAll();
        QTest::keyClicks(range, QStringLiteral("1-8"));
        QTest::keyClick(range, Qt::Key_Return);
        QVERIFY(printroad::chooseByKeys(child<QComboBox>(dialog, "printTypeComBox"), layout));
        for (int i = 0; i < nexts; ++i)
            QTest::mouseClick(child<QAbstractButton>(dialog, "nextBtn"), Qt::LeftButton);
        // The box counts sheets, not pages: with two per sheet the eight pages show as 4.
        QCOMPARE(child<QLineEdit>(dialog, "pageNumber")->text(), position);
        // Grey on and off again: only the answer to the newest preview, of these very settings,
        // is painted.
        shown.clear();
        child<QAbstractButton>(dialog, "grayPrintCBtn")->click();
        child<QAbstractButton>(dialog, "grayPrintCBtn")->click();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 30000);
        const QImage painted = child<QLabel>(dialog, "imgLabel")->pixmap().toImage();
        QVERIFY(!painted.isNull());

        // The same settings printed: the sheet at that position, drawn by poppler at the preview's size.
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        // This job goes straight to the manager instead of through the controller's print route,
        // so the test itself names the document to draw.
        job->document = document.data();
        const QString out = path(QStringLiteral("sheets.pdf"));
        // Supplies the output path through a callback, so no file dialog has to be answered.
        WindowsPrint::setPdfOutput({[out] { return out; }, 72});
        QSignalSpy finished(service->printerManager().data(), &PrinterManger::jobFinished);
        service->printerManager()->print(job);
        // Waits for this very request by comparing pointers, as preview jobs report through the
        // same signal.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [&job](const QList<QVariant>& args) {
                                                 return args.at(0).value<QSharedPointer<PrintRequest>>() == job;
                                             }),
                                 60000);
        // Cleared only once the job is done, so that this job keeps its path and later tests do
        // not inherit it.
        WindowsPrint::setPdfOutput({});
        // Turns the shown position into an index and a count: "6/32" gives sheet 5 of 32.
        const int sheet = position.section(QLatin1Char('/'), 0, 0).toInt() - 1;
        const int sheets = position.section(QLatin1Char('/'), 1, 1).toInt();
        // Pins the exact sheet count: the last index renders and the one after it does not. The
        // low resolution is enough, as only presence matters.
        QVERIFY(!pdftools::pdftoppmPage(out, sheets - 1, 36).isNull());
        QVERIFY(pdftools::pdftoppmPage(out, sheets, 36).isNull());
        // Scaled to the size of the painted preview, since the two images are compared with each
        // other.
        const QImage printed = pdftools::pdftoppmPage(out, sheet, 72)
                                   .scaled(painted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double difference = pdftools::meanDifference(painted, printed);
        // Any other sheet differs from this one by far more.
        const QImage other = pdftools::pdftoppmPage(out, (sheet + 1) % sheets, 72)
                                 .scaled(painted.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        const double otherDifference = pdftools::meanDifference(painted, other);
        // The small limit shows that the preview matches its sheet; the ratio shows that the match
        // means something. With a difference of 5, the neighbouring sheet must differ by more than
        // 15. Two blank images would give 0 and 0, and 0 > 0 fails, so an empty preview of an
        // empty sheet cannot pass.
        QVERIFY2(difference < 6 && otherDifference > 3 * difference,
                 qPrintable(QStringLiteral("preview against its sheet %1, against another %2")
                                .arg(difference)
                                .arg(otherDifference)));
        dialog->hide();
    }

    // Binding alone, without showing the dialog, fills the title, the page range, the page count
    // and the paper list from the document.
    void binding()
    {
        const auto dialog = makeDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("twelve.pdf"));
        QCOMPARE(child<QLineEdit>(dialog, "pageRangLEdit")->text(), QStringLiteral("1-12"));
        QCOMPARE(child<QLabel>(dialog, "CtPageLab")->text(), QStringLiteral("12"));
        // No printer installed: the common papers are offered, A4 first chosen.
        auto* paper = child<QComboBox>(dialog, "paperSizeComBox");
        // Each paper entry keeps its QPageSize id as item data, so the choice can be checked apart
        // from its caption.
        QCOMPARE(QPageSize::PageSizeId(paper->currentData().toInt()), QPageSize::A4);
        QCOMPARE(paper->currentText(), QStringLiteral("A4: 210mm x 297mm"));
    }

    void fill_data()
    {
        // range and filter are combo box indexes: range 0 is all pages, 1 the current page and 2 a
        // custom text; filter 0 keeps all pages, 1 the odd and 2 the even ones. The expected pages
        // count from 0, while the texts count from 1.
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("shown");

        QTest::newRow("all") << 0 << QString() << 0 << 1 << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}
                             << QStringLiteral("1-12");
        // The reversed 12-3 becomes 3-12, the empty piece between the commas is dropped and 7--9
        // reads as 7-9. Repeats are kept: ten pages from the first range and three from the second
        // make thirteen, with indexes 6, 7 and 8 appearing twice.
        QTest::newRow("reversed range and repeats") << 2 << QStringLiteral("12-3,,7--9") << 0 << 1 << true
                                                    << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 6, 7, 8}
                                                    << QStringLiteral("3-12,7-9");
        QTest::newRow("zero reads as one") << 2 << QStringLiteral("0") << 0 << 1 << true << QList<int>{0}
                                           << QStringLiteral("1");
        // The document has twelve pages, so nothing remains and filling fails. For such rows the
        // last two columns are not compared.
        QTest::newRow("past the end") << 2 << QStringLiteral("13") << 0 << 1 << false << QList<int>{} << QString();
        // The filter works on page numbers, not indexes: pages 1, 3 and 5 are indexes 0, 2 and 4.
        // The text in the range box stays as typed.
        QTest::newRow("odd") << 2 << QStringLiteral("1-6") << 1 << 1 << true << QList<int>{0, 2, 4}
                             << QStringLiteral("1-6");
        QTest::newRow("even") << 2 << QStringLiteral("1-6") << 2 << 1 << true << QList<int>{1, 3, 5}
                              << QStringLiteral("1-6");
        // Page 2 is even and the filter asks for odd pages, yet it prints: a range of a single
        // page is taken as meant.
        QTest::newRow("one page ignores the filter") << 2 << QStringLiteral("2") << 1 << 1 << true << QList<int>{1}
                                                     << QStringLiteral("2");
        // With more than one page the filter does apply; pages 1 and 3 are both odd, so the even
        // filter leaves none and filling fails.
        QTest::newRow("filter leaves nothing") << 2 << QStringLiteral("1,3") << 2 << 1 << false << QList<int>{}
                                               << QStringLiteral("1,3");
        // Copies are written out in the page list, one whole set after another: 0, 1 three times
        // over, not 0, 0, 0, 1, 1, 1.
        QTest::newRow("three copies, collated") << 2 << QStringLiteral("1-2") << 0 << 3 << true
                                                << QList<int>{0, 1, 0, 1, 0, 1} << QStringLiteral("1-2");
        QTest::newRow("current page") << 1 << QString() << 0 << 1 << true << QList<int>{0} << QStringLiteral("1");
    }

    // Sets the form from one row, fills a request and compares both the request and what the form
    // shows afterwards, since filling also tidies the range text.
    void fill()
    {
        QFETCH(int, range);
        QFETCH(QString, text);
        QFETCH(int, filter);
        QFETCH(int, copies);
        QFETCH(bool, filled);
        QFETCH(QList<int>, pages);
        QFETCH(QString, shown);

        const auto dialog = makeDialog();
        child<QComboBox>(dialog, "pageRangeComBox")->setCurrentIndex(range);
        // An empty text means that the row leaves the box as the dialog itself filled it.
        if (!text.isEmpty())
            child<QLineEdit>(dialog, "pageRangLEdit")->setText(text);
        child<QComboBox>(dialog, "pageInRangeCBox")->setCurrentIndex(filter);
        child<QSpinBox>(dialog, "printCountSpin")->setValue(copies);
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QCOMPARE(dialog->fillPrintRequest(job), filled);
        if (!filled)
            return;
        QCOMPARE(job->pages, pages);
        QCOMPARE(child<QLineEdit>(dialog, "pageRangLEdit")->text(), shown);
        // The preview counts one set only: six pages in the job for three copies give 6 / 3 = 2,
        // hence "1/2".
        QCOMPARE(child<QLineEdit>(dialog, "pageNumber")->text(),
                 QStringLiteral("1/%1").arg(pages.size() / copies));
        // The copies are already in the page list, so the printer has to stay at one. Passing on 3
        // as well would print nine sets.
        QCOMPARE(job->printer->copyCount(), 1);
        QCOMPARE(job->printer->docName(), path("twelve.pdf"));
        QCOMPARE(job->printType, 0);
        // Both content items are ticked at first. contentRule shows that 2 remains without the
        // comments, so the comments account for 1.
        QCOMPARE(job->contentFlags, 3);
        // The odd/even choice has no meaning for the current page alone, so its box is disabled.
        if (range == 1)
            QVERIFY(!child<QComboBox>(dialog, "pageInRangeCBox")->isEnabled());
    }

    // The job carries the form: colour, orientation, paper, scaling and the tip above the preview.
    void settingsReachTheJob()
    {
        const auto dialog = makeDialog();
        child<QAbstractButton>(dialog, "grayPrintCBtn")->setChecked(true);
        child<QAbstractButton>(dialog, "LandscapeRBtn")->click();
        auto* paper = child<QComboBox>(dialog, "paperSizeComBox");
        // Finds the paper by its id, so the test does not depend on the caption or the place in
        // the list.
        paper->setCurrentIndex(paper->findData(int(QPageSize::Letter)));
        child<QAbstractButton>(dialog, "customSizeRBtn")->click();
        child<QDoubleSpinBox>(dialog, "customSizeSBox")->setValue(150);
        child<QAbstractButton>(dialog, "autoRonateCBtn")->click();
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        QCOMPARE(job->printer->colorMode(), QPrinter::GrayScale);
        QCOMPARE(job->printer->pageLayout().orientation(), QPageLayout::Landscape);
        QCOMPARE(job->printer->pageLayout().pageSize().id(), QPageSize::Letter);
        QCOMPARE(job->scaleMode, 2);
        // The box holds per cent and the job a factor: 150 becomes 1.5, which a float holds
        // exactly.
        QCOMPARE(job->customScale, 1.5f);
        QVERIFY(job->autoRotate);
        QVERIFY(!job->autoCenter);
        const QString tip = child<QLabel>(dialog, "PaperTipLab")->text();
        // The expected scale is taken from the spin box's own text, so its number format and
        // suffix need no second spelling here.
        QVERIFY2(tip.contains(QStringLiteral("Scale:") + child<QDoubleSpinBox>(dialog, "customSizeSBox")->text()),
                 qPrintable(tip));
        // Letter is 8.5 x 11 inches, which is 21.59 x 27.94 cm. Landscape is on at this point, yet
        // the tip names the paper in its upright measures.
        QVERIFY2(tip.contains(QStringLiteral("Page: 21.59*27.94cm")), qPrintable(tip));

        // Back on A4 at fit: the tip names 21 by 29.7 cm at 100 %.
        paper->setCurrentIndex(paper->findData(int(QPageSize::A4)));
        child<QAbstractButton>(dialog, "fitSizeRBtn")->click();
        // The same request is filled a second time, and the tip is read only afterwards.
        QVERIFY(dialog->fillPrintRequest(job));
        QVERIFY(child<QLabel>(dialog, "PaperTipLab")->text().contains(QStringLiteral("Scale:100%")));
        QVERIFY(child<QLabel>(dialog, "PaperTipLab")->text().contains(QStringLiteral("Page: 21*29.7cm")));
    }

    // The content always prints; comments can be left out.
    void contentRule()
    {
        const auto dialog = makeDialog();
        auto* content = child<OvdComboBoxCheck>(dialog, "printContentComBox");
        // Emits the list's pressed signal directly, which works without opening the popup. The
        // first item stays ticked after a press, while the second goes off.
        emit content->listView()->pressed(content->model()->index(0, 0));
        QVERIFY(content->isItemChecked(0));
        emit content->listView()->pressed(content->model()->index(1, 0));
        QVERIFY(!content->isItemChecked(1));
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        // Of the 3 seen with both items ticked, only the content's 2 is left.
        QCOMPARE(job->contentFlags, 2);
    }

    // Covers the page list and the preview's navigation without showing the dialog; positions
    // change at once, with no wait for a picture.
    void pageListAndNavigation()
    {
        const auto dialog = makeDialog();
        // Takes indexes in any order and writes sorted page numbers: 4, 0, 2 becomes "1,3,5". In
        // the next call the run 4 to 8 folds into "5-9".
        dialog->setPageList({4, 0, 2});
        QCOMPARE(child<QLineEdit>(dialog, "pageRangLEdit")->text(), QStringLiteral("1,3,5"));
        dialog->setPageList({0, 4, 5, 6, 7, 8, 11});
        QCOMPARE(child<QLineEdit>(dialog, "pageRangLEdit")->text(), QStringLiteral("1,5-9,12"));

        auto* edit = child<QLineEdit>(dialog, "pageRangLEdit");
        edit->setText(QStringLiteral("1-10"));
        auto* number = child<QLineEdit>(dialog, "pageNumber");
        for (int i = 0; i < 4; ++i)
            dialog->goToNextPage();
        QCOMPARE(number->text(), QStringLiteral("5/10"));
        number->setText(QStringLiteral("3"));
        dialog->goToPage();
        QCOMPARE(number->text(), QStringLiteral("3/10"));
        // Page 11 lies past the ten in the range, so the move is refused and the box goes back to
        // the present position.
        number->setText(QStringLiteral("11"));
        dialog->goToPage();
        QCOMPARE(number->text(), QStringLiteral("3/10"));
        // Its own text "3/10" is no number: the first page.
        dialog->goToPage();
        QCOMPARE(number->text(), QStringLiteral("1/10"));
        dialog->goToLastPage();
        // previewIndex counts from 0, so 9 is the tenth and last page. Next at the end and
        // Previous at the start both stay where they are.
        QCOMPARE(dialog->previewIndex(), 9);
        dialog->goToNextPage();
        QCOMPARE(dialog->previewIndex(), 9);
        dialog->goToFirstPage();
        dialog->goToPreviousPage();
        QCOMPARE(dialog->previewIndex(), 0);
    }

    // A burst of changes: the preview ends on the last one's page and paper. A filter that leaves
    // no page shows an empty preview and turns Print off.
    void previewFollowsTheLastChange()
    {
        const auto dialog = makeDialog();
        dialog->show();
        // Waits for a first, portrait preview, so that the later turn to landscape is a real
        // change.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->previewsShown() > 0, 20000);
        auto* label = child<QLabel>(dialog, "imgLabel");
        QVERIFY(label->height() > label->width());
        auto* scale = child<QDoubleSpinBox>(dialog, "customSizeSBox");
        child<QAbstractButton>(dialog, "customSizeRBtn")->click();
        // Five scale changes from 50 to 90 and then the turn to landscape follow one another
        // without a wait, so requests can pile up behind the first.
        for (int value = 50; value <= 90; value += 10)
            scale->setValue(value);
        child<QAbstractButton>(dialog, "LandscapeRBtn")->click();
        QSignalSpy shown(dialog.data(), &PrinterOption::previewShown);
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
        // Everything queued has been answered once a preview queued after it comes back.
        dialog->goToNextPage();
        shown.clear();
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
        QVERIFY(label->width() > label->height());
        // The pixmap is checked besides the label: the label could have its new shape while still
        // showing an old portrait picture.
        const QPixmap pixmap = label->pixmap();
        QVERIFY(pixmap.width() > pixmap.height());

        QSignalSpy enable(dialog.data(), &AbsDialogWidget::SigButtonEnable);
        child<QLineEdit>(dialog, "pageRangLEdit")->setText(QStringLiteral("1,3"));
        child<QComboBox>(dialog, "pageRangeComBox")->setCurrentIndex(2);
        // The text is set again after the switch to Custom, so the range is surely "1,3" even if
        // the switch rewrites the box. Both pages are odd, and the even filter below then leaves
        // none.
        child<QLineEdit>(dialog, "pageRangLEdit")->setText(QStringLiteral("1,3"));
        child<QComboBox>(dialog, "pageInRangeCBox")->setCurrentIndex(2);
        QCOMPARE(label->text(), QStringLiteral("No page to print"));
        QCOMPARE(enable.last().at(1).toBool(), false);
        // Runs only when the variable names a folder for the picture. The filter is taken off
        // first, so that there is a page to show, and a new preview is awaited before the grab.
        if (!qEnvironmentVariableIsEmpty("ORV_PRINT_SCREENSHOTS")) {
            child<QComboBox>(dialog, "pageInRangeCBox")->setCurrentIndex(0);
            child<QAbstractButton>(dialog, "grayPrintCBtn")->click();
            shown.clear();
            QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 20000);
            QVERIFY(dialog->grab().save(QDir(qEnvironmentVariable("ORV_PRINT_SCREENSHOTS")).filePath("print-dialog.png")));
        }
        dialog->hide();
    }

    // The controller's command: the dialog preset to the pages, then the job on the print thread.
    // The layout chosen in the dialog (keys on its box, as a user picks it) places the pages:
    // four to a sheet, one page over four sheets, or a booklet's folded sides.
    void layoutsPlaceThePages_data()
    {
        // downs is the number of Down presses from the layout box's first entry, so these rows
        // depend on the order of its entries.
        QTest::addColumn<int>("downs");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QList<QStringList>>("sheets"); // the marks on each sheet, sorted
        QTest::newRow("two per sheet") << 1 << QList<int>{0, 1, 2}
                                       << QList<QStringList>{{"PAGE-0", "PAGE-1"}, {"PAGE-2"}};
        QTest::newRow("multiple per sheet")
            << 2 << QList<int>{0, 1, 2, 3} << QList<QStringList>{{"PAGE-0", "PAGE-1", "PAGE-2", "PAGE-3"}};
        QTest::newRow("six per sheet") << 3 << QList<int>{0, 1, 2, 3, 4, 5, 6}
                                       << QList<QStringList>{
                                              {"PAGE-0", "PAGE-1", "PAGE-2", "PAGE-3", "PAGE-4", "PAGE-5"}, {"PAGE-6"}};
        // The page's mark falls on the first of the four sheets only. The other three must still
        // exist, and they count as empty lists, so a missing sheet is noticed.
        QTest::newRow("poster") << 6 << QList<int>{0} << QList<QStringList>{{"PAGE-0"}, {}, {}, {}};
        // Nine empty lists, of which only the first gets a word: a 3 x 3 poster of one page.
        QList<QStringList> nine(9);
        nine[0] = QStringList{"PAGE-0"};
        QTest::newRow("poster 3 x 3") << 7 << QList<int>{0} << nine;
        // Four pages fold into one leaf: the outer side carries the first and last page, the inner
        // side the two between them.
        QTest::newRow("booklet") << 9 << QList<int>{0, 1, 2, 3}
                                 << QList<QStringList>{{"PAGE-0", "PAGE-3"}, {"PAGE-1", "PAGE-2"}};
    }

    void layoutsPlaceThePages()
    {
        QFETCH(int, downs);
        QFETCH(QList<int>, pages);
        QFETCH(QList<QStringList>, sheets);
        const auto manager = PrinterInstance::instance()->printerManager();
        const QString out = path(QStringLiteral("layout-%1.pdf").arg(downs));
        FileDialogAnswerer files({out});
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        QString chosen;
        // Stands in for the user while printPages runs: it presses the keys and notes the
        // resulting entry. Returning 0 goes on to print.
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* layout = content->findChild<QComboBox*>(QStringLiteral("printTypeComBox"));
            layout->setFocus();
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(layout, Qt::Key_Down);
            chosen = layout->currentText();
            return 0;
        });
        m_document->printRoute().printPages(pages);
        // The answerer holds references to this function's locals, so it has to be removed before
        // they are gone.
        DialogMgr::setAnswerer({});
        QVERIFY(!chosen.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 30000);
        QVERIFY(pdftools::qpdfCheck(out));
        QList<QStringList> found;
        // The sheet count is not taken from the file beforehand: pdftotext fails when asked for a
        // page past the end, and that ends the loop. Blank sheets succeed with no words and are
        // kept as empty lists.
        for (int sheet = 0;; ++sheet) {
            QProcess text;
            text.start(QStringLiteral("/usr/bin/pdftotext"),
                       {QStringLiteral("-f"), QString::number(sheet + 1), QStringLiteral("-l"),
                        QString::number(sheet + 1), out, QStringLiteral("-")});
            QVERIFY(text.waitForFinished(30000));
            if (text.exitCode() != 0)
                break;
            QStringList words = QString::fromUtf8(text.readAllStandardOutput())
                                    .split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts);
            words.sort();
            found << words;
            // A stop in case the tool never fails. By then eighteen sheets have been collected,
            // twice the longest expected list, so the comparison fails instead of the loop running
            // on.
            if (sheet > 16)
                break;
        }
        QCOMPARE(found, sheets);
    }

    // Checks that pages handed to the route reach the dialog as a sorted range and then the file,
    // and that closing the dialog starts no print.
    void printPagesThroughTheDialog()
    {
        const auto manager = PrinterInstance::instance()->printerManager();
        const QString out = path("dialog.pdf");
        FileDialogAnswerer files({out});
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        QString range;
        DialogMgr::setAnswerer([&range](AbsDialogWidget* content) {
            range = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"))->text();
            // Prints only if the dialog was preset as expected; otherwise it closes, and the
            // comparison of the range reports the text that was found.
            return range == QLatin1String("1,3,5") ? 0 : int(DialogMgr::BtnClose);
        });
        m_document->printRoute().printPages({4, 0, 2});
        DialogMgr::setAnswerer({});
        QCOMPARE(range, QStringLiteral("1,3,5"));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 30000);
        QProcess info;
        info.start(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("info"), out});
        QVERIFY(info.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("Pages: 3")));

        // Closed without printing: no print job.
        finished.clear();
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
        m_document->printRoute().print();
        DialogMgr::setAnswerer({});
        // No signal can announce a job that never comes, so the test allows a short time for one
        // to turn up. Previews may still finish meanwhile, so the loop checks the preview flag
        // instead of expecting no signal at all.
        QTest::qWait(200);
        for (const auto& args : std::as_const(finished))
            QVERIFY(args.at(0).value<QSharedPointer<PrintRequest>>()->preview);
    }
};

// Supplies a main with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TstPrintDialog)
#include "tst_printdialog.moc"
