// Selecting and copying Arabic and Hebrew as their readers do, on a page LibreOffice made: the
// page dragged over from right to left, a word double-clicked, a mixed line triple-clicked, Ctrl+C
// typed, and the clipboard read.
#include "AnnotFixtures.h"

#include "app/SignalCenter.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"

#include <QApplication>
#include <QClipboard>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>

using namespace annottest;

namespace {

// A word of page 0 as poppler finds it on the page (pdftotext -bbox): its box in PDF space. A
// right-to-left word comes in screen order there, so it is matched either way round.
QRectF wordBox(const QString& pdf, const QString& word, int occurrence = 0)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), QStringLiteral("-f"), QStringLiteral("1"),
                                             QStringLiteral("-l"), QStringLiteral("1"), pdf, QStringLiteral("-")});
    tool.waitForFinished(60000);
    const QString xml = QString::fromUtf8(tool.readAllStandardOutput());
    const double height = QRegularExpression(QStringLiteral("<page width=\"[^\"]*\" height=\"([^\"]*)\""))
                              .match(xml)
                              .captured(1)
                              .toDouble();
    QString reversed = word;
    std::reverse(reversed.begin(), reversed.end());
    static const QRegularExpression entry(QStringLiteral(
        "<word xMin=\"([^\"]*)\" yMin=\"([^\"]*)\" xMax=\"([^\"]*)\" yMax=\"([^\"]*)\">([^<]*)</word>"));
    for (auto it = entry.globalMatch(xml); it.hasNext();) {
        const auto m = it.next();
        if ((m.captured(5) == word || m.captured(5) == reversed) && occurrence-- == 0)
            return QRectF(QPointF(m.captured(1).toDouble(), height - m.captured(4).toDouble()),
                          QPointF(m.captured(3).toDouble(), height - m.captured(2).toDouble()));
    }
    return {};
}

// pdftotext's text of the page without its embedding controls and spaces.
QString popplerText(const QString& pdf)
{
    QProcess tool;
    tool.start(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    tool.waitForFinished(60000);
    static const QRegularExpression ignored(QStringLiteral("[\u202A-\u202E\u200E\u200F\\s\f]"));
    return QString::fromUtf8(tool.readAllStandardOutput()).remove(ignored);
}

QString withoutSpaces(QString s)
{
    static const QRegularExpression spaces(QStringLiteral("\\s"));
    return s.remove(spaces);
}

Qtitan::RibbonButton* ribbonButton(DocPageRibbonTabBar* bar, QAction* action)
{
    for (Qtitan::RibbonPage* page : bar->findChildren<Qtitan::RibbonPage*>()) {
        if (!page->isVisible())
            continue;
        for (Qtitan::RibbonGroup* group : page->groups())
            if (Qtitan::RibbonButton* button = group->buttonByAction(action); button && button->isVisible())
                return button;
    }
    return nullptr;
}

QString clipboardText()
{
    return QApplication::clipboard()->text();
}

} // namespace

class TstRtlReading : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_file;
    std::unique_ptr<OpenTab> m_open;

    void copyWithKeys()
    {
        QApplication::clipboard()->clear();
        m_open->view()->setFocus();
        QTest::keyClick(m_open->view(), Qt::Key_C, Qt::ControlModifier);
    }

    // Until the last click's selection is the one the keys copy.
    bool copies(const QString& expected)
    {
        return QTest::qWaitFor(
            [&] {
                copyWithKeys();
                QCoreApplication::processEvents();
                return clipboardText() == expected;
            },
            10000);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        m_file = m_dir.filePath(QStringLiteral("rtl.pdf"));
        QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/text/rtl.pdf"), m_file));
        m_open = openTab(m_file, QSize(1200, 1000));
        QVERIFY(m_open);
        QApplication::setActiveWindow(m_open->tab.get());
        m_open->view()->motion()->setScale(1.5, false);
        emit m_open->hub()->sigChangeFitViewType(4); // as the zoom box: a free zoom the view's room keeps
        m_open->view()->motion()->gotoPage(0, true);
        DocPageRibbonTabBar* bar = m_open->tab->ribbonBar();
        Qtitan::RibbonButton* select = nullptr;
        QTRY_VERIFY((select = ribbonButton(bar, bar->selectAction())));
        QTest::mouseClick(select, Qt::LeftButton, Qt::NoModifier, QPoint(select->width() / 2, select->height() / 4));
    }

    void cleanupTestCase() { m_open.reset(); }

    void cleanup() { QApplication::clipboard()->clear(); }

    // A triple-click takes the whole line, whatever it reads in, wherever on the line it falls;
    // where poppler reads the line right, the copy reads as pdftotext does.
    void tripleClickTakesTheWholeLine_data()
    {
        QTest::addColumn<QString>("line");
        QTest::addColumn<QString>("at");
        QTest::newRow("Arabic with Berlin, left end")
            << QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب") << QStringLiteral("كتاب");
        QTest::newRow("Arabic with Berlin, right end")
            << QStringLiteral("افتتحت المكتبة في Berlin عام 1901 وفيها 300 كتاب") << QStringLiteral("افتتحت");
        QTest::newRow("Hebrew with Berlin") << QStringLiteral("הספרייה בעיר Berlin נפתחה בשנת 1901 עם 300 ספרים")
                                            << QStringLiteral("ספרים");
        QTest::newRow("Arabic starting with Berlin") << QStringLiteral("Berlin مدينة كبيرة") << QStringLiteral("كبيرة");
        QTest::newRow("English with a Hebrew word")
            << QStringLiteral("I visited המוזיאון yesterday.") << QStringLiteral("yesterday.");
    }
    void tripleClickTakesTheWholeLine()
    {
        QFETCH(QString, line);
        QFETCH(QString, at);
        DocumentView* view = m_open->view();
        const QRectF box = wordBox(m_file, at);
        QVERIFY(!box.isEmpty());
        QVERIFY(clickTimes(view, readMode(*m_open), viewportPoint(view, 0, box.center()), 3));
        QVERIFY2(copies(line), qPrintable(clipboardText()));
        if (QTest::currentDataTag() != QByteArrayLiteral("English with a Hebrew word") &&
            QTest::currentDataTag() != QByteArrayLiteral("Arabic starting with Berlin"))
            QVERIFY(popplerText(m_file).contains(withoutSpaces(line)));
    }

    // A drag from right to left over Arabic and Hebrew takes the characters it passed, in reading
    // order, also when it goes on over a Latin word.
    // From the right end of the first word to the left end of the last (which occurrence of each
    // on the page, counted from its top).
    void dragTakesWhatItPassed_data()
    {
        QTest::addColumn<QString>("first");
        QTest::addColumn<QString>("last");
        QTest::addColumn<int>("occurrence");
        QTest::addColumn<QString>("passed");
        QTest::newRow("Arabic word") << QStringLiteral("المكتبة") << QStringLiteral("المكتبة") << 0
                                     << QStringLiteral("المكتبة");
        QTest::newRow("Hebrew words") << QStringLiteral("הספרייה") << QStringLiteral("פתוחה") << 0
                                      << QStringLiteral("הספרייה פתוחה");
        QTest::newRow("over Berlin") << QStringLiteral("المكتبة") << QStringLiteral("عام") << 1
                                     << QStringLiteral("المكتبة في Berlin عام");
    }
    void dragTakesWhatItPassed()
    {
        QFETCH(QString, first);
        QFETCH(QString, last);
        QFETCH(int, occurrence);
        QFETCH(QString, passed);
        DocumentView* view = m_open->view();
        const QRectF from = wordBox(m_file, first, occurrence);
        const QRectF to = wordBox(m_file, last, first == last ? occurrence : 0);
        QVERIFY(!from.isEmpty() && !to.isEmpty());
        const QPointF start(from.right() - 1.5, from.center().y());
        const QPointF end(to.left() + 1.5, to.center().y());
        QVERIFY(dragSelect(view, readMode(*m_open), 0, start, 0, end));
        QVERIFY2(copies(passed), qPrintable(clipboardText()));
    }

    // A double-click takes the Arabic word under the pointer, its vowel points with it.
    // Clicked where poppler finds `at` (the seen of the pointed word for the vowel points, which
    // poppler splits).
    void doubleClickTakesTheWord_data()
    {
        QTest::addColumn<QString>("at");
        QTest::addColumn<QString>("word");
        QTest::newRow("Arabic") << QStringLiteral("المكتبة") << QStringLiteral("المكتبة");
        QTest::newRow("vowel points") << QStringLiteral("س") << QStringLiteral("بِسْمِ");
        QTest::newRow("Hebrew") << QStringLiteral("פתוחה") << QStringLiteral("פתוחה");
    }
    void doubleClickTakesTheWord()
    {
        QFETCH(QString, at);
        QFETCH(QString, word);
        DocumentView* view = m_open->view();
        const QRectF box = wordBox(m_file, at);
        QVERIFY(!box.isEmpty());
        QVERIFY(clickTimes(view, readMode(*m_open), viewportPoint(view, 0, box.center()), 2));
        QVERIFY2(copies(word), qPrintable(clipboardText()));
    }
};

QTEST_MAIN(TstRtlReading)
#include "tst_rtlreading.moc"
