/*
 * Drives the OCR dialog and its helpers from outside, finding child widgets by object name,
 * setting them as a user would and reading back what the dialog selects, reports or starts. The
 * tests share one dialog, OcrWidget::instance(), which init() sets up again before each test
 * function and data row. Message texts are gathered in m_messages by the answerer installed in
 * initTestCase(), so a test can state exactly what the user was told. Most tests stop at the
 * dialog's own answers; performOpensTheResult() runs a real job from the button click to the file
 * handed over for opening.
 */
#include "ScanPdf.h"
#include "convert/OcrCallback.h"
#include "convert/OcrDownloadProcess.h"
#include "convert/OcrDownloadWidget.h"
#include "convert/OcrProcessWidget.h"
#include "convert/OcrWidget.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/TextDialogWidget.h"
#include "widgets/WidgetSignalsManager.h"

#include "lintaro/Lintaro.h"
#include "ravelith/Ravelith.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

class TstOcrWidget : public QObject {
    Q_OBJECT

    QTemporaryDir m_home;
    // Texts of the message dialogs answered since the last init(). Tests compare the whole list,
    // so an unexpected extra message fails them too.
    QStringList m_messages;
    QList<int> m_progressSeen;

    // Screenshots of the dialogs when a folder for them is given.
    static void snap(const QString& dialogId, const QString& name)
    {
        // Unset and empty mean the same: no pictures. The folder must already exist, since saving
        // doesn't create it, and a failed save doesn't fail the test.
        const QString folder = qEnvironmentVariable("ORV_OCR_SHOTS");
        if (folder.isEmpty())
            return;
        if (BaseDialog* frame = DialogMgr::frameOf(dialogId))
            frame->grab().save(folder + QLatin1Char('/') + name);
    }

private slots:
    void initTestCase()
    {
        // HOME has to change before anything asks for a standard path, so that data locations
        // resolve inside the temporary directory and start out empty.
        qputenv("HOME", m_home.path().toLocal8Bit());
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        LintaroSetWorkerProgram(ORV_OCR_WORKER);
        // Answers dialogs with -1 in place of a user, keeping the text only of those whose content
        // is a TextDialogWidget. The lambda captures this, so it must be replaced before the test
        // object goes.
        DialogMgr::setAnswerer([this](AbsDialogWidget* content) {
            if (auto* text = qobject_cast<TextDialogWidget*>(content))
                m_messages << text->textLabel()->text();
            return -1;
        });
    }

    void cleanupTestCase()
    {
        // Taken down in reverse: first the answerer that points at this object, then the shared
        // dialog, and the library last.
        DialogMgr::setAnswerer({});
        OcrWidget::release();
        OVD_UnInit();
    }

    void init()
    {
        // Cleared before initUi(), so a message shown while the dialog is set up would count
        // against the test.
        m_messages.clear();
        OcrWidget::instance()->initUi();
    }

    void languagesInRowOrder()
    {
        auto dialog = OcrWidget::instance();
        auto* combo = dialog->findChild<OvdComboBoxCheck*>(QStringLiteral("OcrLanguagesComboBox"));
        QVERIFY(combo);
        QCOMPARE(combo->count(), 16);
        QCOMPARE(dialog->selectedLanguages(), QStringList{QStringLiteral("English")});
        // Row 0 is checked after English was, yet Arabic comes first in the result: the order
        // follows the rows and not the clicks.
        combo->setItemChecked(0);
        QCOMPARE(dialog->selectedLanguages(), (QStringList{QStringLiteral("Arabic"), QStringLiteral("English")}));
        QCOMPARE(dialog->selectedLanguages().join(QLatin1Char('_')), QStringLiteral("Arabic_English"));
        combo->clearChecks();
        // Row 11 is checked before row 2, and the names still come back as row 2, then row 11.
        combo->setItemChecked(11);
        combo->setItemChecked(2);
        QCOMPARE(dialog->selectedLanguages(),
                 (QStringList{QStringLiteral("ChineseTaiwan"), QStringLiteral("PortugueseStandard")}));
        // Every library name is one the engine maps.
        for (const QString& name : OcrWidget::libraryLanguageNames())
            QVERIFY2(lintaro::tesseractCode(name.toUtf8().constData()), qPrintable(name));
    }

    void pageRanges_data()
    {
        // The range column is the index in the page range box. Start and end count pages from 1 as
        // the user sees them, while the expected pages count from 0.
        QTest::addColumn<int>("range");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("message");
        // Page 1 is the zero-based current page set in pageRanges(). Start and end of 1 would give
        // page 0, so this row also shows that they are ignored here.
        QTest::newRow("current page") << 0 << 1 << 1 << QList<int>{1} << QString();
        QTest::newRow("all pages") << 1 << 1 << 1 << QList<int>{0, 1, 2, 3} << QString();
        // Pages 3 to 3, both ends included, become the single zero-based index 2.
        QTest::newRow("custom 3 to 3") << 2 << 3 << 3 << QList<int>{2} << QString();
        QTest::newRow("custom end before start")
            << 2 << 3 << 2 << QList<int>{} << "The start page number cannot be greater than the end page number";
    }

    void pageRanges()
    {
        QFETCH(int, range);
        QFETCH(int, start);
        QFETCH(int, end);
        QFETCH(QList<int>, pages);
        QFETCH(QString, message);
        auto dialog = OcrWidget::instance();
        // The page count comes before the spin box values, because a spin box clamps a value
        // outside its range and the 3 of the custom rows would be lost.
        dialog->setPageCount(4);
        dialog->setCurrentPage(1);
        auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPageRange"));
        auto* first = dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxStartPage"));
        auto* last = dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxEndPage"));
        combo->setCurrentIndex(range);
        // The start and end boxes can be edited only for the custom range, index 2.
        QCOMPARE(first->isEnabled(), range == 2);
        first->setValue(start);
        last->setValue(end);
        QCOMPARE(dialog->selectedPages(), pages);
        // Compared after selectedPages(), since that call is what reports a bad range. The valid
        // rows must leave the list empty.
        QCOMPARE(m_messages, message.isEmpty() ? QStringList() : QStringList{message});
    }

    void customRangeBeyondTheDocument()
    {
        // The spin boxes keep to the document, but the range may outlive a page count change.
        auto dialog = OcrWidget::instance();
        dialog->setPageCount(5);
        dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPageRange"))->setCurrentIndex(2);
        dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxStartPage"))->setValue(2);
        dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxEndPage"))->setValue(5);
        dialog->setPageCount(4);
        // Widens the box again by hand, so that the range reads 2 to 5 while the document has 4
        // pages.
        dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxEndPage"))->setRange(1, 5);
        dialog->findChild<QSpinBox*>(QStringLiteral("spinBoxEndPage"))->setValue(5);
        // A range partly outside is refused as a whole: pages 2 to 4 exist, but none of them is
        // returned.
        QVERIFY(dialog->selectedPages().isEmpty());
        QCOMPARE(m_messages, QStringList{QStringLiteral("There is no page number in this document.")});
    }

    void outputNamesAreFree()
    {
        QTemporaryDir dir;
        const QString folder = dir.path() + QLatin1Char('/');
        const QString input = QStringLiteral("/somewhere/scan.old.pdf");
        // Only the last suffix is dropped, so "scan.old.pdf" keeps its "scan.old". The input
        // needn't exist, as only its name is used.
        QCOMPARE(OcrWidget::outputPathFor(folder, input), folder + QStringLiteral("scan.old_OCR.pdf"));
        // Opening for writing creates an empty file, which is enough to make the name taken. The
        // next free name then gets (1), and after that (2).
        QFile(folder + QStringLiteral("scan.old_OCR.pdf")).open(QIODevice::WriteOnly);
        QCOMPARE(OcrWidget::outputPathFor(folder, input), folder + QStringLiteral("scan.old_OCR(1).pdf"));
        QFile(folder + QStringLiteral("scan.old_OCR(1).pdf")).open(QIODevice::WriteOnly);
        QCOMPARE(OcrWidget::outputPathFor(folder, input), folder + QStringLiteral("scan.old_OCR(2).pdf"));
    }

    void noLanguageStartsNothing()
    {
        auto dialog = OcrWidget::instance();
        dialog->findChild<OvdComboBoxCheck*>(QStringLiteral("OcrLanguagesComboBox"))->clearChecks();
        QSignalSpy started(PdfOcrEngine::instance(), &PdfOcrEngine::ocrStart);
        dialog->onPerformOcrPushButtonClick();
        QCOMPARE(m_messages, QStringList{QStringLiteral("Please select at least one language")});
        // Runs the event loop once, so that a start signal queued by the click would reach the spy
        // before it is checked.
        QTest::qWait(0);
        QVERIFY(started.isEmpty());
    }

    // English comes with the system; French is in the component only, and the list says so.
    void listShowsMissingLanguages()
    {
        // With French data already on the machine the row would have no note to look for.
        if (OcrDownloadProcess::isLanguagePresent(QStringLiteral("French")))
            QSKIP("this machine has French OCR data of its own");
        auto dialog = OcrWidget::instance();
        // The empty deleter lets the shared dialog be passed to show() without a second owner:
        // dropping this pointer must not delete a widget that instance() still holds.
        const QSharedPointer<AbsDialogWidget> content(dialog.get(), [](AbsDialogWidget*) {});
        DialogMgr::show(content, DialogMgr::FlagsCloseCancel, {QStringLiteral("Perform OCR")});
        BaseDialog* frame = DialogMgr::frameOf(dialog->dialogId());
        QVERIFY(frame);
        auto* combo = dialog->findChild<OvdComboBoxCheck*>(QStringLiteral("OcrLanguagesComboBox"));
        const int english = 4;
        const int french = 5;
        QVERIFY(combo->itemNote(english).isEmpty());
        QCOMPARE(combo->itemNote(french), QStringLiteral("Not downloaded"));

        combo->showPopup();
        QListView* list = combo->listView();
        QTRY_VERIFY(list->isVisible());
        // Scrolled before either rectangle is read, because visualRect() gives positions in the
        // viewport and scrolling moves them.
        list->scrollTo(list->model()->index(french, 0));
        const QRect frenchRow = list->visualRect(list->model()->index(french, 0));
        const QRect englishRow = list->visualRect(list->model()->index(english, 0));
        // The note is painted at the row's right end; English has none there.
        const QImage shot = list->viewport()->grab().toImage();
        // Counts pixels darker than grey 200 from 190 pixels into the row up to its right end or
        // the picture's edge, whichever comes first. A row from 0 to 249 in a picture 240 wide is
        // scanned at x 190 to 239.
        const auto darkAtRight = [&shot](const QRect& row) {
            int dark = 0;
            for (int y = row.top(); y <= row.bottom(); ++y)
                for (int x = row.left() + 190; x < std::min(row.right(), shot.width()); ++x)
                    dark += qGray(shot.pixel(x, y)) < 200;
            return dark;
        };
        QVERIFY(darkAtRight(frenchRow) > 20);
        QCOMPARE(darkAtRight(englishRow), 0);
        // Sent to the viewport, which is the widget that receives an item view's mouse events.
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, frenchRow.center());
        QVERIFY(combo->isItemChecked(french));
        combo->hidePopup();

        DialogMgr::close(dialog->dialogId(), DialogMgr::BtnClose);
    }

    void downloadPromptForm()
    {
        auto prompt = QSharedPointer<OcrDownloadWidget>::create();
        QCOMPARE(prompt->size(), QSize(480, 222));
        QVERIFY(prompt->findChild<QLabel*>(QStringLiteral("label_OCR"))->text().contains(
            QStringLiteral("Using OCR need to download OCR component.")));
        DialogMgr::show(prompt, DialogMgr::FlagsCloseCancel, {QStringLiteral("Download")});
        QTest::qWait(100);
        snap(prompt->dialogId(), QStringLiteral("ocr-download-prompt.png"));
        DialogMgr::close(prompt->dialogId(), DialogMgr::BtnClose);
    }

    // The whole road: the dialog starts the job, the progress dialog follows it and closes at
    // 100 % without cancelling, and the result is handed to the main window to open.
    void performOpensTheResult()
    {
        QTemporaryDir dir;
        ScanPdf scan;
        scan.addPage(ScanPdf::sampleLines(3, 0)).addPage(ScanPdf::sampleLines(3, 2));
        const QString input = dir.filePath(QStringLiteral("letters.pdf"));
        QVERIFY(scan.write(input));

        auto dialog = OcrWidget::instance();
        dialog->setCurrentPage(0);
        dialog->setPageCount(2);
        dialog->setFilePath(input);
        // Index 1 takes all pages, so both pages of the scan are processed.
        dialog->findChild<QComboBox*>(QStringLiteral("comboBoxPageRange"))->setCurrentIndex(1);
        dialog->findChild<QRadioButton*>(QStringLiteral("radioButtonSearchableText"))->setChecked(true);
        // The dialog is shown for the picture only; the job below runs from the button's slot
        // whether or not it is on screen.
        if (!qEnvironmentVariableIsEmpty("ORV_OCR_SHOTS")) {
            DialogMgr::show(QSharedPointer<AbsDialogWidget>(dialog.get(), [](AbsDialogWidget*) {}),
                            DialogMgr::FlagsCloseCancel, {QStringLiteral("Perform OCR")});
            QTest::qWait(200);
            snap(dialog->dialogId(), QStringLiteral("ocr-dialog.png"));
        }

        // Both spies exist before the click, so neither outcome can be missed however soon it
        // comes.
        QSignalSpy opened(WidgetSignalsManager::instance(), &WidgetSignalsManager::sigSendWidget);
        QSignalSpy failed(PdfOcrEngine::instance(), &PdfOcrEngine::ocrError);
        bool progressShown = false;
        QList<int> seen;
        connect(OcrCallback::instance(), &OcrCallback::ocrProgress, this, [&](int percent) {
            seen << percent;
            BaseDialog* frame = DialogMgr::frameOf(QStringLiteral("OcrProcessWidget"));
            // Takes one picture, at the first progress above 0 that finds the progress dialog
            // visible.
            if (frame && frame->isVisible() && !progressShown && percent > 0) {
                progressShown = true;
                snap(QStringLiteral("OcrProcessWidget"), QStringLiteral("ocr-progress.png"));
            }
        });
        dialog->onPerformOcrPushButtonClick();
        // Waits for either outcome, so a failed job ends the wait at once instead of using up the
        // two minutes.
        QTRY_VERIFY_WITH_TIMEOUT(!opened.isEmpty() || !failed.isEmpty(), 120000);
        // The lambda refers to locals of this function, so it is disconnected here before they go
        // out of scope.
        disconnect(OcrCallback::instance(), &OcrCallback::ocrProgress, this, nullptr);
        // value() returns a default for a missing entry, so building the message is harmless when
        // no error was recorded.
        QVERIFY2(failed.isEmpty(), qPrintable(failed.value(0).value(2).toString()));
        QCOMPARE(opened.first().at(1).toString(), QStringLiteral("openOCRFile"));
        const QString result = opened.first().at(2).toString();
        // No number is added to the name, because the output folder lies under the temporary HOME
        // and holds no earlier result.
        QCOMPARE(QFileInfo(result).fileName(), QStringLiteral("letters_OCR.pdf"));
        QCOMPARE(QFileInfo(result).absolutePath(),
                 QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/ocrTemp"));
        QVERIFY(QFileInfo(result).size() > 0);
        QVERIFY(seen.contains(100));
        // Retried, since the progress dialog may close slightly after the result is handed over.
        QTRY_VERIFY(!DialogMgr::frameOf(QStringLiteral("OcrProcessWidget")));
        // Reaching 100 % is not the user's cancel.
        QVERIFY(!OcrCallback::instance()->isCancelled());
        QVERIFY(m_messages.isEmpty());
    }
};

// Supplies main() with an application object, which the widgets need. The moc file is included
// below because the Q_OBJECT class is defined in this source and not in a header.
QTEST_MAIN(TstOcrWidget)
#include "tst_ocrwidget.moc"
