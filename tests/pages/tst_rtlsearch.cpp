// Searching Arabic, Hebrew and Chinese as their readers do: Ctrl+F, the word typed in reading
// order into the search box, the result list and the page's hit rectangles read where the reader
// sees them.
#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"

#include "pages/PdfSearcher.h"
#include "pages/SearchBar.h"
#include "pages/SearchTreeDelegate.h"
#include "pages/SearchTreeView.h"
#include "pages/SearchResultModel.h"
#include "view/PageItem.h"

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QtTest>

class TstRtlSearch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<viewtest::OpenTab> m_tab;

    SearchBar* openSearch()
    {
        DocumentView* view = m_tab->view();
        view->setFocus();
        QTest::keyClick(view, Qt::Key_F, Qt::ControlModifier);
        SearchBar* bar = nullptr;
        if (!QTest::qWaitFor([&] { return (bar = m_tab->tab->findChild<SearchBar*>()) && bar->isVisible(); }, 10000))
            return nullptr;
        return bar;
    }

    static void setChecked(SearchBar* bar, const char* name, bool on)
    {
        auto* box = bar->findChild<QCheckBox*>(QLatin1String(name));
        QVERIFY(box);
        if (box->isChecked() != on)
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(8, box->height() / 2));
        QCOMPARE(box->isChecked(), on);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        const QString path = m_dir.filePath(QStringLiteral("rtl.pdf"));
        QVERIFY(QFile::copy(qEnvironmentVariable("ORV_TEST_DATA") + QStringLiteral("/text/rtl.pdf"), path));
        m_tab = viewtest::openTab(path, QSize(1200, 900));
        QVERIFY(m_tab);
        QApplication::setActiveWindow(m_tab->tab.get());
        QVERIFY(QTest::qWaitForWindowActive(m_tab->tab.get()));
    }

    void cleanupTestCase() { m_tab.reset(); }

    // Each word typed as it reads is found as often as the page holds it; each row's snippet
    // reads in order around it; each hit is one line tall (a CJK hit too).
    void typedWordIsFound_data()
    {
        QTest::addColumn<QString>("word");
        QTest::addColumn<bool>("wholeWord");
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("snippet");
        QTest::newRow("Arabic") << QStringLiteral("المكتبة") << false << 3 << QStringLiteral("افتتحت المكتبة في Berlin");
        QTest::newRow("Arabic, whole word") << QStringLiteral("المكتبة") << true << 3 << QString();
        QTest::newRow("Arabic across Berlin") << QStringLiteral("في Berlin عام") << false << 1 << QString();
        QTest::newRow("Hebrew") << QStringLiteral("הספרייה") << false << 2 << QStringLiteral("הספרייה בעיר Berlin");
        QTest::newRow("Hebrew, whole word") << QStringLiteral("פתוחה") << true << 1 << QString();
        QTest::newRow("Chinese") << QStringLiteral("图书馆") << false << 2 << QStringLiteral("读者可以在图书馆借书");
    }
    void typedWordIsFound()
    {
        QFETCH(QString, word);
        QFETCH(bool, wholeWord);
        QFETCH(int, count);
        QFETCH(QString, snippet);
        SearchBar* bar = openSearch();
        QVERIFY(bar);
        bar->searchEdit()->clear();
        setChecked(bar, "searchMatchWord", wholeWord);
        QSignalSpy done(bar->searcher().data(), &PdfSearcher::docSearchFinish);
        // Typed key by key, each key with its letter, as a keyboard of the script sends them.
        for (const QChar c : word)
            QTest::sendKeyEvent(QTest::KeyAction::Click, bar->searchEdit(), Qt::Key(c.unicode()), QString(c),
                                Qt::NoModifier);
        QVERIFY(done.wait(20000) || !done.isEmpty());
        SearchResultModel* model = bar->resultModel();
        QTRY_COMPARE(model->rowCount(), count);
        QCOMPARE(bar->resultCount(), count);
        const PageItem* item = m_tab->view()->pageItemAt(0);
        QVERIFY(item);
        // A line of 14 pt at this page's scale.
        const double line = 14.0 * item->boundingRect().height() / 841.9;
        bool snippetSeen = snippet.isEmpty();
        for (int r = 0; r < model->rowCount(); ++r) {
            const QModelIndex row = model->index(r, 0);
            const QString context = row.data(SearchResultModel::ContextTextRole).toString();
            QVERIFY2(context.contains(word), qPrintable(context));
            snippetSeen = snippetSeen || context.contains(snippet);
            const QList<QRectF> rects = row.data(SearchResultModel::RectsRole).value<QList<QRectF>>();
            QVERIFY(!rects.isEmpty());
            // The row is laid out off the GUI thread, with the fallback faces of its script.
            QCOMPARE(bar->resultView()->visualRect(row).height(),
                     SearchTreeDelegate::textHeight(row.data().toString(), QGuiApplication::font(),
                                                    bar->resultView()->width()));
            for (const QRectF& rect : rects)
                QVERIFY2(rect.height() <= 1.9 * line, qPrintable(QStringLiteral("%1 > %2").arg(rect.height()).arg(line)));
        }
        QVERIFY(snippetSeen);
        setChecked(bar, "searchMatchWord", false);
    }
};

QTEST_MAIN(TstRtlSearch)
#include "tst_rtlsearch.moc"
