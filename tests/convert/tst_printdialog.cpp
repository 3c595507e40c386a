#include "ControllerFixture.h"
#include "EngineFixtures.h"
#include "PdfTools.h"
#include "TestPdf.h"
#include "app/PrintRequest.h"
#include "convert/PrinterInstance.h"
#include "convert/PrinterManger.h"
#include "convert/PrinterOption.h"
#include "convert/WindowsPrint.h"
#include "ravelith/Ravelith.h"
#include "widgets/OvdComboBoxCheck.h"

#include <QAbstractButton>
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

class TstPrintDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QSharedPointer<DocBusinessController> m_document;

    QString path(const QString& name) const { return m_dir.filePath(name); }

    QSharedPointer<PrinterOption> makeDialog()
    {
        const auto service = PrinterInstance::instance();
        auto dialog = service->createPrinterOption();
        service->bindDocument(m_document.data(), dialog);
        return dialog;
    }

    template <typename T> static T* child(const QSharedPointer<PrinterOption>& dialog, const char* name)
    {
        return dialog->findChild<T*>(QLatin1String(name));
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        QVERIFY(m_dir.isValid());
        PrinterInstance::installPrintService();
        QVERIFY(fixtures::writeBytes(path("twelve.pdf"), TestPdf::markedPages(12).build()));
        m_document = fixtures::openController(path("twelve.pdf"));
        QVERIFY(m_document);
    }

    void cleanupTestCase()
    {
        m_document.reset();
        OVD_UnInit();
    }

    // With no print queue the printer box says so and the dialog offers no "Print".
    void noPrinterIsSaid()
    {
        if (!QPrinterInfo::availablePrinters().isEmpty())
            QSKIP("this machine has print queues");
        const auto service = PrinterInstance::instance();
        auto dialog = service->createPrinterOption();
        QSignalSpy enable(dialog.data(), &AbsDialogWidget::SigButtonEnable);
        service->bindDocument(m_document.data(), dialog);
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto* printers = child<QComboBox>(dialog, "printerComBox");
        QCOMPARE(printers->count(), 0);
        QCOMPARE(printers->placeholderText(), QStringLiteral("No printer is installed"));
        QTRY_VERIFY(!enable.isEmpty());
        QCOMPARE(enable.last().at(1).toBool(), false);
        dialog->hide();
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
            const QPointF at(target->width() / 2.0, target->height() / 2.0);
            QWheelEvent event(at, target->mapToGlobal(at), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QApplication::sendEvent(target, &event);
        };
        dialog->setFocus();
        wheel(copies, 120);
        wheel(range, -120);
        QCOMPARE(copies->value(), 1);
        QCOMPARE(range->currentIndex(), 0);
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
        const QString saved = qApp->styleSheet();
        if (qss.open(QIODevice::ReadOnly | QIODevice::Text))
            qApp->setStyleSheet(QString::fromUtf8(qss.readAll()));
        const auto dialog = makeDialog();
        dialog->show();
        QVERIFY(QTest::qWaitForWindowExposed(dialog.data()));
        auto* scroll = child<QScrollArea>(dialog, "PrintSetScrArea");
        auto* last = child<QCheckBox>(dialog, "autoCenterCBtn");
        QTRY_COMPARE(scroll->verticalScrollBar()->maximum(), 0);
        const int bottom = last->mapTo(scroll->viewport(), QPoint(0, last->height())).y();
        QVERIFY2(scroll->verticalScrollBar()->maximum() == 0 && bottom <= scroll->viewport()->height(),
                 qPrintable(QStringLiteral("panel %1 high in a view of %2")
                                .arg(scroll->widget()->sizeHint().height())
                                .arg(scroll->viewport()->height())));
        dialog->hide();
        qApp->setStyleSheet(saved);
    }

    void binding()
    {
        const auto dialog = makeDialog();
        QCOMPARE(dialog->windowTitle(), QStringLiteral("twelve.pdf"));
        QCOMPARE(child<QLineEdit>(dialog, "pageRangLEdit")->text(), QStringLiteral("1-12"));
        QCOMPARE(child<QLabel>(dialog, "CtPageLab")->text(), QStringLiteral("12"));
        // No printer installed: the common papers are offered, A4 first chosen.
        auto* paper = child<QComboBox>(dialog, "paperSizeComBox");
        QCOMPARE(QPageSize::PageSizeId(paper->currentData().toInt()), QPageSize::A4);
        QCOMPARE(paper->currentText(), QStringLiteral("A4: 210mm x 297mm"));
    }

    void fill_data()
    {
        QTest::addColumn<int>("range");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("filter");
        QTest::addColumn<int>("copies");
        QTest::addColumn<bool>("filled");
        QTest::addColumn<QList<int>>("pages");
        QTest::addColumn<QString>("shown");

        QTest::newRow("all") << 0 << QString() << 0 << 1 << true << QList<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}
                             << QStringLiteral("1-12");
        QTest::newRow("reversed range and repeats") << 2 << QStringLiteral("12-3,,7--9") << 0 << 1 << true
                                                    << QList<int>{2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 6, 7, 8}
                                                    << QStringLiteral("3-12,7-9");
        QTest::newRow("zero reads as one") << 2 << QStringLiteral("0") << 0 << 1 << true << QList<int>{0}
                                           << QStringLiteral("1");
        QTest::newRow("past the end") << 2 << QStringLiteral("13") << 0 << 1 << false << QList<int>{} << QString();
        QTest::newRow("odd") << 2 << QStringLiteral("1-6") << 1 << 1 << true << QList<int>{0, 2, 4}
                             << QStringLiteral("1-6");
        QTest::newRow("even") << 2 << QStringLiteral("1-6") << 2 << 1 << true << QList<int>{1, 3, 5}
                              << QStringLiteral("1-6");
        QTest::newRow("one page ignores the filter") << 2 << QStringLiteral("2") << 1 << 1 << true << QList<int>{1}
                                                     << QStringLiteral("2");
        QTest::newRow("filter leaves nothing") << 2 << QStringLiteral("1,3") << 2 << 1 << false << QList<int>{}
                                               << QStringLiteral("1,3");
        QTest::newRow("three copies, collated") << 2 << QStringLiteral("1-2") << 0 << 3 << true
                                                << QList<int>{0, 1, 0, 1, 0, 1} << QStringLiteral("1-2");
        QTest::newRow("current page") << 1 << QString() << 0 << 1 << true << QList<int>{0} << QStringLiteral("1");
    }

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
        QCOMPARE(child<QLineEdit>(dialog, "pageNumber")->text(),
                 QStringLiteral("1/%1").arg(pages.size() / copies));
        QCOMPARE(job->printer->copyCount(), 1);
        QCOMPARE(job->printer->docName(), path("twelve.pdf"));
        QCOMPARE(job->printType, 0);
        QCOMPARE(job->contentFlags, 3);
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
        QCOMPARE(job->customScale, 1.5f);
        QVERIFY(job->autoRotate);
        QVERIFY(!job->autoCenter);
        const QString tip = child<QLabel>(dialog, "PaperTipLab")->text();
        QVERIFY2(tip.contains(QStringLiteral("Scale:") + child<QDoubleSpinBox>(dialog, "customSizeSBox")->text()),
                 qPrintable(tip));
        QVERIFY2(tip.contains(QStringLiteral("Page: 21.59*27.94cm")), qPrintable(tip));

        // Back on A4 at fit: the tip names 21 by 29.7 cm at 100 %.
        paper->setCurrentIndex(paper->findData(int(QPageSize::A4)));
        child<QAbstractButton>(dialog, "fitSizeRBtn")->click();
        QVERIFY(dialog->fillPrintRequest(job));
        QVERIFY(child<QLabel>(dialog, "PaperTipLab")->text().contains(QStringLiteral("Scale:100%")));
        QVERIFY(child<QLabel>(dialog, "PaperTipLab")->text().contains(QStringLiteral("Page: 21*29.7cm")));
    }

    // The content always prints; comments can be left out.
    void contentRule()
    {
        const auto dialog = makeDialog();
        auto* content = child<OvdComboBoxCheck>(dialog, "printContentComBox");
        emit content->listView()->pressed(content->model()->index(0, 0));
        QVERIFY(content->isItemChecked(0));
        emit content->listView()->pressed(content->model()->index(1, 0));
        QVERIFY(!content->isItemChecked(1));
        auto job = QSharedPointer<PrintRequest>(new PrintRequest);
        QVERIFY(dialog->fillPrintRequest(job));
        QCOMPARE(job->contentFlags, 2);
    }

    void pageListAndNavigation()
    {
        const auto dialog = makeDialog();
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
        number->setText(QStringLiteral("11"));
        dialog->goToPage();
        QCOMPARE(number->text(), QStringLiteral("3/10"));
        // Its own text "3/10" is no number: the first page.
        dialog->goToPage();
        QCOMPARE(number->text(), QStringLiteral("1/10"));
        dialog->goToLastPage();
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
        QTRY_VERIFY_WITH_TIMEOUT(dialog->previewsShown() > 0, 20000);
        auto* label = child<QLabel>(dialog, "imgLabel");
        QVERIFY(label->height() > label->width());
        auto* scale = child<QDoubleSpinBox>(dialog, "customSizeSBox");
        child<QAbstractButton>(dialog, "customSizeRBtn")->click();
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
        const QPixmap pixmap = label->pixmap();
        QVERIFY(pixmap.width() > pixmap.height());

        QSignalSpy enable(dialog.data(), &AbsDialogWidget::SigButtonEnable);
        child<QLineEdit>(dialog, "pageRangLEdit")->setText(QStringLiteral("1,3"));
        child<QComboBox>(dialog, "pageRangeComBox")->setCurrentIndex(2);
        child<QLineEdit>(dialog, "pageRangLEdit")->setText(QStringLiteral("1,3"));
        child<QComboBox>(dialog, "pageInRangeCBox")->setCurrentIndex(2);
        QCOMPARE(label->text(), QStringLiteral("No page to print"));
        QCOMPARE(enable.last().at(1).toBool(), false);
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
        QTest::newRow("poster") << 6 << QList<int>{0} << QList<QStringList>{{"PAGE-0"}, {}, {}, {}};
        QList<QStringList> nine(9);
        nine[0] = QStringList{"PAGE-0"};
        QTest::newRow("poster 3 x 3") << 7 << QList<int>{0} << nine;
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
        WindowsPrint::setPdfOutput({[out] { return out; }, 72});
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        QString chosen;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            auto* layout = content->findChild<QComboBox*>(QStringLiteral("printTypeComBox"));
            layout->setFocus();
            for (int i = 0; i < downs; ++i)
                QTest::keyClick(layout, Qt::Key_Down);
            chosen = layout->currentText();
            return 0;
        });
        m_document->printPages(pages);
        DialogMgr::setAnswerer({});
        QVERIFY(!chosen.isEmpty());
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 30000);
        WindowsPrint::setPdfOutput({});
        QVERIFY(pdftools::qpdfCheck(out));
        QList<QStringList> found;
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
            if (sheet > 16)
                break;
        }
        QCOMPARE(found, sheets);
    }

    void printPagesThroughTheDialog()
    {
        const auto manager = PrinterInstance::instance()->printerManager();
        const QString out = path("dialog.pdf");
        WindowsPrint::setPdfOutput({[out] { return out; }, 72});
        QSignalSpy finished(manager.data(), &PrinterManger::jobFinished);
        QString range;
        DialogMgr::setAnswerer([&range](AbsDialogWidget* content) {
            range = content->findChild<QLineEdit*>(QStringLiteral("pageRangLEdit"))->text();
            return range == QLatin1String("1,3,5") ? 0 : int(DialogMgr::BtnClose);
        });
        m_document->printPages({4, 0, 2});
        DialogMgr::setAnswerer({});
        QCOMPARE(range, QStringLiteral("1,3,5"));
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(finished.cbegin(), finished.cend(),
                                             [](const QList<QVariant>& args) {
                                                 return !args.at(0).value<QSharedPointer<PrintRequest>>()->preview;
                                             }),
                                 30000);
        WindowsPrint::setPdfOutput({});
        QProcess info;
        info.start(QStringLiteral("/usr/bin/mutool"), {QStringLiteral("info"), out});
        QVERIFY(info.waitForFinished(30000));
        QVERIFY(QString::fromUtf8(info.readAllStandardOutput()).contains(QStringLiteral("Pages: 3")));

        // Closed without printing: no print job.
        finished.clear();
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return int(DialogMgr::BtnClose); });
        m_document->print();
        DialogMgr::setAnswerer({});
        QTest::qWait(200);
        for (const auto& args : std::as_const(finished))
            QVERIFY(args.at(0).value<QSharedPointer<PrintRequest>>()->preview);
    }
};

QTEST_MAIN(TstPrintDialog)
#include "tst_printdialog.moc"
