// The pages of a real manual as assistive technology reads them, through the accessible objects
// Qt hands to AT-SPI: each page's text as the engine reads it, by lines, with its links; and
// the caret navigation driven by the keys and what Ctrl+C copies of its selection (its events are
// heard through AT-SPI in tests/a11y).
#include "ViewFixtures.h"
#include "view/DocumentViewCaret.h"
#include "view/PDFModeBase.h"

#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"
#include "ravelith/ITextPage.h"

#include <algorithm>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

using namespace viewtest;

namespace {

const QString kManual = QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf");

// The engine's own text of a page, lines ended by "\n" as the clipboard gets them.
QString engineText(const QString& path, int page)
{
    IDocument* doc = OVD_CreateDocument();
    QString text;
    if (doc->load(reinterpret_cast<const char16_t*>(path.utf16())) == 0) {
        IPage* p = doc->page(page);
        ITextPage* t = p->textPage();
        if (t->load())
            text = QString::fromStdU16String(t->wideText(0, t->charCount() - 1));
        t->release();
        p->release();
    }
    doc->close();
    OVD_ReleaseDocument(doc);
    return text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
}

QAccessibleInterface* pageOf(DocumentView* view, int page)
{
    QAccessibleInterface* document = QAccessible::queryAccessibleInterface(view);
    return document ? document->child(page) : nullptr;
}

} // namespace

class TestPageText final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<OpenTab> m_open;

private slots:
    void initTestCase()
    {
        if (!QFile::exists(kManual))
            QSKIP("R-intro.pdf is not installed");
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
    }

    void init()
    {
        m_open = openCopy(kManual, m_dir.filePath("R-intro.pdf"), QSize(900, 700));
        QVERIFY(m_open);
    }

    void cleanup()
    {
        m_open.reset();
    }

    // The first page reads as the engine reads it, line by line in order.
    void firstPageReadsAsTheEngineReadsIt()
    {
        QAccessibleInterface* document = QAccessible::queryAccessibleInterface(m_open->view());
        QCOMPARE(document->role(), QAccessible::Document);
        QCOMPARE(document->childCount() >= m_open->view()->pageCount(), true);
        QAccessibleInterface* page = pageOf(m_open->view(), 0);
        QVERIFY(page);
        QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Page 1"));
        QAccessibleTextInterface* text = page->textInterface();
        QVERIFY(text);
        // Read on the worker once asked for.
        QTRY_VERIFY_WITH_TIMEOUT(text->characterCount() > 0, 20000);
        // Once read, the name carries the page's label (the manual's title pages are "T-1", "T-2").
        QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Page 1, T-1"));
        const QString expected = engineText(kManual, 0);
        QCOMPARE(text->text(0, text->characterCount()), expected);
        QVERIFY(expected.contains(QStringLiteral("An Introduction to R")));
        QStringList lines;
        for (int at = 0; at < text->characterCount();) {
            int start = -1, end = -1;
            const QString line = text->textAtOffset(at, QAccessible::LineBoundary, &start, &end);
            QCOMPARE(start, at);
            QVERIFY(end > start);
            lines << QString(line).remove(QLatin1Char('\n'));
            at = end;
        }
        QCOMPARE(lines, expected.split(QLatin1Char('\n')));
        // A character's box lies inside its page on screen.
        QVERIFY(page->rect().contains(text->characterRect(0)));
        QCOMPARE(text->offsetAtPoint(text->characterRect(3).center()), 3);
    }

    // F7, then the arrows, Home and End and Ctrl with them walk the text; Shift extends a selection
    // that reads as Ctrl+C copies it; F7 again gives the keys back to the page turns.
    void caretWalksTheTextAndSelects()
    {
        DocumentView* view = m_open->view();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        QTest::keyClick(view, Qt::Key_F7);
        QAccessibleInterface* page = pageOf(view, 0);
        QAccessibleTextInterface* text = page->textInterface();
        QTRY_VERIFY_WITH_TIMEOUT(view->caret()->isOn() && text->characterCount() > 0, 20000);
        QCOMPARE(text->cursorPosition(), 0);
        QVERIFY(page->state().focused);
        const QString all = text->text(0, text->characterCount());
        const int secondLine = int(all.indexOf(QLatin1Char('\n'))) + 1;
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(text->cursorPosition(), 3);
        QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier); // to the end of "Introduction"
        QCOMPARE(text->cursorPosition(), int(all.indexOf(QStringLiteral("Introduction"))) + 12);
        QTest::keyClick(view, Qt::Key_Home);
        QCOMPARE(text->cursorPosition(), 0);
        QTest::keyClick(view, Qt::Key_Down);
        QCOMPARE(text->cursorPosition(), secondLine);
        QTest::keyClick(view, Qt::Key_End);
        const int secondEnd = int(all.indexOf(QLatin1Char('\n'), secondLine));
        QCOMPARE(text->cursorPosition(), secondEnd);
        QCOMPARE(view->currentPage(), 0);

        // Shift+Home selects the line back to its start; the text interface reads what Ctrl+C copies.
        QTest::keyClick(view, Qt::Key_Home, Qt::ShiftModifier);
        QCOMPARE(text->selectionCount(), 1);
        int start = -1, end = -1;
        text->selection(0, &start, &end);
        QCOMPARE(start, secondLine);
        QCOMPARE(end, secondEnd);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(view, Qt::Key_C, Qt::ControlModifier);
        QTRY_COMPARE(QGuiApplication::clipboard()->text(), text->text(start, end));
        QCOMPARE(text->text(start, end), QStringLiteral("Notes on R: A Programming Environment for Data Analysis and Graphics"));
        // A move without Shift lets the selection go.
        QTest::keyClick(view, Qt::Key_Right);
        QCOMPARE(text->selectionCount(), 0);
        // Past the page's end the caret goes on to the next page, whose text is read for it.
        QTest::keyClick(view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(text->cursorPosition(), text->characterCount());
        QTest::keyClick(view, Qt::Key_Right);
        QTRY_COMPARE(view->caret()->page(), 1);
        QCOMPARE(view->caret()->offset(), 0);
        QTRY_VERIFY(pageOf(view, 1)->state().focused);
        QTest::keyClick(view, Qt::Key_Up);
        QTRY_COMPARE(view->caret()->page(), 0);
        // F7 again: the keys turn pages as before.
        QTest::keyClick(view, Qt::Key_F7);
        QVERIFY(!view->caret()->isOn());
        QTest::keyClick(view, Qt::Key_End);
        QTRY_COMPARE(view->currentPage(), view->pageCount() - 1);
    }

    // The contents page's links are its children, named by their words, described by their
    // targets; pressing one shows its page.
    void contentsPageLinksGoWhereTheySay()
    {
        QAccessibleInterface* page = pageOf(m_open->view(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(page->textInterface()->characterCount() > 0, 20000);
        const int expected = int(m_open->controller()->enginePage(2)->links().size());
        QVERIFY(expected > 20);
        QCOMPARE(page->childCount(), expected);
        QAccessibleInterface* link = page->child(page->childCount() - 1);
        QCOMPARE(link->role(), QAccessible::Link);
        QVERIFY(!link->text(QAccessible::Name).isEmpty());
        const QString target = link->text(QAccessible::Description);
        QVERIFY2(target.startsWith(QStringLiteral("Page ")), qPrintable(target));
        QVERIFY(page->rect().contains(link->rect().center()));
        QCOMPARE(page->indexOfChild(link), page->childCount() - 1);
        link->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        QTRY_COMPARE(m_open->view()->currentPage() + 1, target.mid(5).toInt());
    }

    // A contents entry's number, title with its dot leaders and page number are runs of their own
    // in the engine's text, on one line of the page: they read as one line, its leaders as one
    // "…", by the text interface and by the caret's Down from one entry to the next. Its label
    // names the page ("i").
    void contentsEntryReadsAsOneLine()
    {
        DocumentView* view = m_open->view();
        view->setFocus();
        QTRY_VERIFY(view->hasFocus());
        // The view opens where the last test left the copy; Home goes to the first page.
        QTest::keyClick(view, Qt::Key_Home);
        QTRY_COMPARE(view->currentPage(), 0);
        for (int i = 0; i < 2; ++i)
            QTest::keyClick(view, Qt::Key_Right, Qt::ControlModifier);
        QTRY_COMPARE(view->currentPage(), 2);
        QAccessibleInterface* page = pageOf(view, 2);
        QAccessibleTextInterface* text = page->textInterface();
        QTRY_VERIFY_WITH_TIMEOUT(text->characterCount() > 0, 20000);
        QCOMPARE(page->text(QAccessible::Name), QStringLiteral("Page 3, i"));
        const QString all = text->text(0, text->characterCount());
        const QString engine = engineText(kManual, 2);
        // The same words in the same order; only spaces, breaks and dots differ.
        static const QRegularExpression blanksAndDots(QStringLiteral("[\\s.\\x{2026}]"));
        QCOMPARE(QString(all).remove(blanksAndDots), QString(engine).remove(blanksAndDots));
        QVERIFY2(!all.contains(QStringLiteral(". . . .")), qPrintable(all.left(400)));
        QStringList lines;
        QList<int> starts;
        for (int at = 0; at < text->characterCount();) {
            int start = -1, end = -1;
            lines << text->textAtOffset(at, QAccessible::LineBoundary, &start, &end).remove(QLatin1Char('\n'));
            starts << start;
            QVERIFY(end > at);
            at = end;
        }
        // The dot leaders read as one "…".
        const auto entry = std::find(lines.cbegin(), lines.cend(), QStringLiteral("1.1 The R environment \u2026 2"));
        QVERIFY2(entry != lines.cend(), qPrintable(lines.mid(0, 8).join(QLatin1Char('|'))));
        QVERIFY(lines.contains(QStringLiteral("Preface \u2026 1")));
        QVERIFY(!lines.contains(QStringLiteral("1.1")));
        QVERIFY(lines.contains(QStringLiteral("Table of Contents")));

        // The caret goes down the page a line of the page at a time.
        QTest::keyClick(view, Qt::Key_F7);
        QTRY_VERIFY(view->caret()->isOn());
        QCOMPARE(view->caret()->page(), 2);
        const int entryLine = int(entry - lines.cbegin());
        starts << text->characterCount() + 1;
        for (int line = 1; line <= entryLine; ++line) {
            QTest::keyClick(view, Qt::Key_Down);
            const int at = view->caret()->offset();
            QVERIFY2(starts.at(line) <= at && at < starts.at(line + 1),
                     qPrintable(QStringLiteral("Down %1: offset %2").arg(line).arg(at)));
        }
        QTest::keyClick(view, Qt::Key_F7);
    }
};

QTEST_MAIN(TestPageText)
#include "tst_pagetext.moc"
