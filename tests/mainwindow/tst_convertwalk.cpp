// A report made with LibreOffice (headings, paragraphs, a table between two paragraphs, a chart)
// converted from its tab as a user does it: the Convert page's button or its More menu, then the
// batch dialog's Convert button. The Word and RTF files are read back by LibreOffice, the EPUB
// is checked by epubcheck and read chapter by chapter: every word is there, in its order.

#include "../doctab/RibbonFixture.h"
#include "MainWindowTestUtil.h"
#include "OfficeReport.h"
#include "UrlCatcher.h"
#include "WordsKept.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/ConvertItem.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"
#include "widgets/DialogMgr.h"

#include <ravelith/Ravelith.h>

#include <QDesktopServices>
#include <QMenu>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

namespace {

// The menu opened where its button is, and the entry clicked.
bool clickEntry(QMenu* menu, QWidget* button, const QString& text)
{
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions())
        if (action->text() == text)
            chosen = action;
    if (!chosen)
        return false;
    menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    if (!QTest::qWaitForWindowExposed(menu))
        return false;
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(chosen).center());
    return QTest::qWaitFor([menu] { return !menu->isVisible(); }, 5000);
}

} // namespace

class TstConvertWalk final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_profile;
    QString m_report;
    UrlCatcher m_urls;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        // The folder shown at the end of a run stays in the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
        m_profile = m_dir.filePath(QStringLiteral("lo-profile"));
        m_report = officereport::write(m_dir.path(), m_profile);
        QVERIFY2(!m_report.isEmpty(), "LibreOffice or 7z made no report");
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        deleteAllWindows();
        OVD_UnInit();
    }

    void reportKeepsItsReadingOrder_data()
    {
        QTest::addColumn<QString>("command"); // a Convert page button, or an entry of its More menu
        QTest::addColumn<QString>("suffix");
        QTest::newRow("Word") << QStringLiteral("&To Word") << QStringLiteral("docx");
        QTest::newRow("RTF") << QStringLiteral("More/To RTF") << QStringLiteral("rtf");
        QTest::newRow("EPUB") << QStringLiteral("More/To EPUB") << QStringLiteral("epub");
    }

    void reportKeepsItsReadingOrder()
    {
        QFETCH(QString, command);
        QFETCH(QString, suffix);
        const QString folder = m_dir.filePath(suffix);
        QVERIFY(QDir().mkpath(folder));
        const QString input = QDir(folder).filePath(QStringLiteral("report.pdf"));
        QVERIFY(QFile::copy(m_report, input));

        MainWindow window;
        window.resize(1400, 900);
        window.show();
        DocTabPage* page = openLoadedPage(window, input, 0, 30000);
        QVERIFY(page);
        DocPageRibbonTabBar* bar = page->ribbonBar();
        ribbontest::clickTab(bar, ovd::ConvertPage);
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::ConvertPage));

        const QSharedPointer<BatchConvert> batch = ConvertInstance::instance()->batchDialog();
        QSignalSpy checked(batch.data(), &BatchConvert::rowsChecked);
        const bool fromMenu = command.startsWith(QLatin1String("More/"));
        Qtitan::RibbonButton* button = ribbontest::buttonWithText(bar, ovd::ConvertPage, fromMenu ? QStringLiteral("&More") : command);
        QVERIFY(button);
        QTRY_VERIFY(button->isVisible() && button->width() > 0);
        if (fromMenu)
            QVERIFY(clickEntry(bar->convertMoreMenu(), button, command.section(QLatin1Char('/'), 1)));
        else
            QTest::mouseClick(button, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 30000);
        QCOMPARE(batch->items().size(), 1);
        ConvertItem* row = batch->items().first();
        QCOMPARE(row->state(), int(ConvertItem::Ready));

        QSignalSpy finished(batch.data(), &BatchConvert::runFinished);
        QTest::mouseClick(batch->bottomBar()->convertButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
        QCOMPARE(row->state(), int(ConvertItem::Success));
        const QString output = QDir(folder).filePath(QStringLiteral("report.") + suffix);
        QCOMPARE(row->outputPath(), output);
        batch->dismiss();

        const QStringList source = officereport::pdfWords(input);
        QStringList copy;
        if (suffix == QLatin1String("epub")) {
            QString said;
            QVERIFY2(officereport::epubcheckClean(output, &said), qPrintable(said));
            // A chapter for each bookmark of the report, titled like it, in its order.
            const QList<officereport::EpubChapter> chapters = officereport::epubChapters(output);
            QStringList titles;
            for (const officereport::EpubChapter& chapter : chapters) {
                titles << chapter.title;
                copy += wordsOf(chapter.text);
            }
            QCOMPARE(titles, (QStringList{"Harvest report", "Yields by kind", "Outlook"}));
            QCOMPARE(wordsOf(chapters.at(1).text).mid(0, 5), (QStringList{"Yields", "by", "kind", "Apples", "led"}));
        } else {
            copy = wordsOf(officereport::readBack(output, m_profile));
        }
        const double bag = bagKept(source, copy);
        const double order = orderKept(source, copy);
        qInfo() << suffix << "words" << source.size() << "kept" << bag << "in order" << order;
        QVERIFY2(bag >= 0.98, qPrintable(copy.join(QLatin1Char(' '))));
        QVERIFY2(order >= 0.98, qPrintable(copy.join(QLatin1Char(' '))));
        // The table sits between the paragraph before it and the one after.
        const QString joined = copy.join(QLatin1Char(' '));
        const qsizetype before = joined.indexOf(QLatin1String("half of last year."));
        const qsizetype table = joined.indexOf(QLatin1String("Kind Tonnes Change"));
        const qsizetype after = joined.indexOf(QLatin1String("The figures count"));
        QVERIFY2(before >= 0 && before < table && table < after, qPrintable(joined));
    }
};

QTEST_MAIN(TstConvertWalk)
#include "tst_convertwalk.moc"
