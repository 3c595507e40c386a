/*
 * Exercises the comment list of the PDF navigation panel at three depths: the model and its
 * sort/filter proxy fed with records made in memory, single widgets on their own, and a complete
 * list inside an opened tab. The tab tests write a PDF into a shared temporary directory, open it,
 * select the comment page and wait until the model's map holds the expected number of comments.
 * Edits then travel through the list, the undo stack and the engine's work queue into a saved
 * copy, which qpdf, mutool and a second opening check. Replies count in the map like other
 * comments but sit one tree level deeper, so helpers that walk two levels do not see them.
 */
#include "NavigationFixtures.h"

#include "engine/AnnotData.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/appConfig.h"
#include "navigation/CommentBusinessController.h"
#include "navigation/CommentEditor.h"
#include "navigation/CommentFilter.h"
#include "navigation/CommentList.h"
#include "navigation/CommentListDelegate.h"
#include "navigation/CommentModel.h"
#include "navigation/CommentSortFilterProxyModel.h"
#include "navigation/CommentTreeItem.h"
#include "navigation/CommentTreeView.h"
#include "widgets/FlowLayout.h"
#include "navigation/NaviPage.h"
#include "widgets/DialogMgr.h"

#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QTextEdit>
#include <QUndoStack>

using namespace navtest;

namespace {

// Builds an annotation 60 wide and 30 high whose lower left corner is (x, y). The digits in
// created serve as both modification and creation date, in UTC, and extra is pasted into the
// dictionary as raw PDF syntax, so it must be well formed.
TestPdf::Annotation annot(const QByteArray& subtype, double x, double y, const QString& author, const QColor& color,
                          const QString& contents, const QString& created, const QByteArray& extra = {})
{
    TestPdf::Annotation a;
    a.subtype = subtype;
    a.rect = {x, y, x + 60, y + 30};
    a.author = author;
    a.color = color;
    a.contents = contents;
    a.modificationDate = QStringLiteral("D:") + created + QStringLiteral("+00'00'");
    a.extraEntries = "/CreationDate (D:" + created.toLatin1() + "+00'00')";
    if (!extra.isEmpty())
        a.extraEntries += ' ' + extra;
    // Text markup needs quad points besides its rectangle. They run upper left, upper right, lower
    // left, lower right with y pointing up: x=100, y=500 gives (100,530), (160,530), (100,500),
    // (160,500).
    if (subtype == "Highlight" || subtype == "Underline" || subtype == "StrikeOut" || subtype == "Squiggly")
        a.quadPoints = {x, y + 30, x + 60, y + 30, x, y, x + 60, y};
    return a;
}

// Shared by the PolyLine and the Polygon, which take their shape from these three points.
const QByteArray kVertices = "/Vertices [300 300 350 360 400 300]";

// Three pages holding twelve comments of the eleven listed kinds, and a pop-up and a link that
// the list leaves out.
QByteArray commentedPages()
{
    TestPdf pdf;
    const QColor red(255, 0, 0);
    const QColor yellow(255, 220, 0);
    const QColor blue(0, 0, 255);
    pdf.addPage();
    // Times fall from one comment to the next on each page (here 09:30, then 08:00 for the
    // highlight), so the order in the file and the order by date are opposite and a test can tell
    // them apart.
    TestPdf::Annotation note = annot("Text", 100, 700, "Alice", red, "first note", "20240105093000");
    note.popup = true;
    pdf.addAnnotation(note);
    pdf.addAnnotation(
        annot("Link", 100, 600, "", QColor(), "", "20240105093000", "/A << /S /URI /URI (https://example.org/) >>"));
    pdf.addAnnotation(annot("Highlight", 100, 500, "Bob", yellow, "marked", "20240105080000"));
    pdf.addPage();
    pdf.addAnnotation(
        annot("FreeText", 100, 700, "Ann", blue, "box text", "20240106120000", "/DA (/Helv 12 Tf 0 0 1 rg)"));
    // Ann, Anna and ann differ by one letter or by case alone, so a filter that matches prefixes
    // or ignores case would show up.
    pdf.addAnnotation(annot("Square", 100, 600, "Anna", blue, "square", "20240106110000"));
    pdf.addAnnotation(annot("Circle", 100, 500, "ann", blue, "circle", "20240106100000"));
    pdf.addAnnotation(annot("Underline", 100, 400, "Bob", red, "under", "20240106090000"));
    pdf.addAnnotation(annot("StrikeOut", 100, 300, "Bob", red, "struck", "20240106080000"));
    pdf.addAnnotation(annot("Squiggly", 100, 200, "Bob", red, "wavy", "20240106070000"));
    pdf.addPage();
    pdf.addAnnotation(annot("Stamp", 100, 700, "Carol", QColor(), "stamp", "20240107090000", "/Name /Approved"));
    pdf.addAnnotation(annot("PolyLine", 300, 300, "Carol", blue, "line", "20240107080000", kVertices));
    pdf.addAnnotation(annot("Polygon", 300, 300, "Carol", blue, "shape", "20240107070000", kVertices));
    // Empty contents on purpose: this row has to fall back to the name of its kind.
    pdf.addAnnotation(annot("Text", 300, 700, "Carol", red, "", "20240107060000"));
    return pdf.build();
}

// Makes a comment record with no file behind it, creation and modification date being equal. The
// page is zero-based, so page 0 is listed under "Page 1".
QSharedPointer<ovd::AnnotData> record(int page, const QString& author, int kind, const QDateTime& created,
                                      const QColor& color = QColor(255, 0, 0), const QString& contents = {})
{
    auto r = QSharedPointer<ovd::AnnotData>::create();
    r->pageIndex = page;
    r->author = author;
    r->kind = kind;
    r->creationDate = created;
    r->modificationDate = created;
    r->color = color;
    r->contents = contents;
    // Handles count up through the whole run, starting at 1001, so two records never share one by
    // accident. The model finds comments and reply targets by handle, which makes this uniqueness
    // a condition of the tests.
    static uint64_t handle = 1000;
    r->handle = ++handle;
    return r;
}

// Wraps a record in a heap item without a parent. Tests pass the result straight to addComments
// and do not delete it; a test that keeps the item out of a model has to own it itself.
CommentTreeItem* node(const QSharedPointer<ovd::AnnotData>& r)
{
    auto* n = new CommentTreeItem(nullptr);
    n->setType(1);
    n->setAnnotData(r);
    return n;
}

// What a descending-sorted tree shows: "group: child, child" per group.
QStringList shown(const QAbstractItemModel* proxy, int role = CommentModel::AuthorRole)
{
    // Walks groups and their direct children only, so replies do not appear. A group whose
    // children are all filtered out still yields its title and a colon, as in "Page 1: ".
    QStringList lines;
    for (int g = 0; g < proxy->rowCount(); ++g) {
        const QModelIndex group = proxy->index(g, 0);
        QStringList children;
        for (int c = 0; c < proxy->rowCount(group); ++c)
            children << proxy->index(c, 0, group).data(role).toString();
        lines << group.data().toString() + ": " + children.join(", ");
    }
    return lines;
}

// A full hour in March 2024 in UTC. Equal arguments give equal times, which the tests use to make
// ties.
QDateTime at(int day, int hour)
{
    return QDateTime(QDate(2024, 3, day), QTime(hour, 0), Qt::UTC);
}

// Kinds of each group's comments in the model's (unsorted) order.
QList<QList<int>> kindsPerGroup(const CommentModel* model)
{
    // Reads the source model rather than the proxy, so neither sorting nor filtering can hide a
    // wrong insertion order.
    QList<QList<int>> groups;
    for (int g = 0; g < model->rowCount(); ++g) {
        const QModelIndex group = model->index(g, 0);
        QList<int> kinds;
        for (int c = 0; c < model->rowCount(group); ++c)
            kinds << model->index(c, 0, group).data(CommentModel::AnnotTypeRole).toInt();
        groups << kinds;
    }
    return groups;
}

// One entry of every annotation of a saved page (1-based), as `mutool show` prints it.
QStringList annotField(const QString& path, int page, const QString& key)
{
    // The star in the path visits each entry of the page's Annots array. Kids/1 is page 1 only
    // while the page tree is flat, with the pages directly under the root node.
    QProcess process;
    process.start(
        QStringLiteral("mutool"),
        {QStringLiteral("show"), path, QStringLiteral("trailer/Root/Pages/Kids/%1/Annots/*/%2").arg(page).arg(key)});
    // Also false when mutool cannot be started; the empty list then fails the caller's comparison.
    if (!process.waitForFinished(60000))
        return {};
    return QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// Installed by the r-doc-pdf package. Tests that need it skip themselves when the file is absent.
const char* const kRIntro = "/usr/share/R/doc/manual/R-intro.pdf";

// What another reader writes into a copy of R-intro, through mutool's own scripting: on page 2
// a note with a reply and a reply to that reply (/IRT); on page 3 five markups of kinds this
// program does not make.
const char* const kOtherReaderScript = R"(
var doc = new PDFDocument(scriptArgs[0]);
function make(page, type, rect, text, author) {
    var a = page.createAnnotation(type);
    if (rect) a.setRect(rect);
    a.setContents(text);
    a.setAuthor(author);
    return a;
}
var two = doc.loadPage(1);
var note = make(two, "Text", [100, 100, 120, 120], "parent note", "Alice");
var reply = make(two, "Text", [100, 100, 120, 120], "a reply", "Bob");
reply.getObject().put("IRT", note.getObject());
var again = make(two, "Text", [100, 100, 120, 120], "reply to the reply", "Carol");
again.getObject().put("IRT", reply.getObject());
two.update();
var three = doc.loadPage(2);
make(three, "Ink", null, "ink stroke", "Dana").setInkList([[[50, 50], [80, 90], [120, 60]]]);
make(three, "Line", null, "a line", "Dana").setLine([50, 100], [200, 120]);
make(three, "Caret", [300, 300, 310, 310], "insert here", "Dana");
make(three, "FileAttachment", [400, 400, 420, 420], "attached", "Dana");
make(three, "Redact", [100, 500, 200, 520], "to redact", "Dana");
three.update();
doc.save(scriptArgs[1], "incremental=no");
)";

// Writes the script to scriptPath and runs it with the manual as first and target as second
// argument. True only if mutool ends in time with exit code 0 and qpdf accepts the result, so a
// caller never opens a half-written copy.
bool writeOtherReadersCopy(const QString& scriptPath, const QString& target)
{
    QFile script(scriptPath);
    if (!script.open(QIODevice::WriteOnly) || script.write(kOtherReaderScript) < 0)
        return false;
    // Closing flushes the buffered text; mutool could otherwise read a truncated script.
    script.close();
    QProcess mutool;
    mutool.start(QStringLiteral("mutool"), {QStringLiteral("run"), scriptPath, QString::fromLatin1(kRIntro), target});
    return mutool.waitForFinished(60000) && mutool.exitCode() == 0 && pdftools::qpdfCheck(target);
}

// Returns the first top-level row with exactly this title, or an invalid index. Passing that
// invalid index on to childTexts lists the group titles instead of nothing, so a failed lookup
// shows up as odd texts.
QModelIndex groupTitled(const QAbstractItemModel* model, const QString& title)
{
    for (int g = 0; g < model->rowCount(); ++g) {
        if (model->index(g, 0).data().toString() == title)
            return model->index(g, 0);
    }
    return {};
}

// Lists the direct children of parent. An invalid parent means the root, which is how tests read
// the group titles by passing {}.
QStringList childTexts(const QAbstractItemModel* model, const QModelIndex& parent, int role = Qt::DisplayRole)
{
    QStringList texts;
    for (int row = 0; row < model->rowCount(parent); ++row)
        texts << model->index(row, 0, parent).data(role).toString();
    return texts;
}

} // namespace

// All tests share one temporary directory, and openCommented reuses a file that already exists, so
// each test must pick its own file names.
class TstComments : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    // The tab owns everything here: list and model are borrowed pointers that die with it. A null
    // list is the sign that opening failed, so callers check it before anything else.
    struct Open {
        std::unique_ptr<viewtest::OpenTab> tab;
        CommentList* list = nullptr;
        CommentModel* model = nullptr;
        QSharedPointer<DocBusinessController> controller() const { return tab->tab->controller(); }
    };

    // Opens the file in a tab, shows the comment page and waits up to ten seconds for the model to
    // list the expected number of comments, replies included.
    Open openCommented(const QString& file, int expected = 12, const QByteArray& bytes = commentedPages())
    {
        Open open;
        // Bytes are written only when no file has this name. Tests rely on that to open a copy
        // they prepared or saved themselves under the same call.
        if (!QFile::exists(path(file)) && !viewtest::writeBytes(path(file), bytes))
            return open;
        open.tab = viewtest::openTab(path(file), QSize(1100, 800));
        if (!open.tab)
            return open;
        open.tab->tab->navigationView()->selectNaviPage(PdfCommon::NaviComment);
        open.list = open.tab->tab->navigationView()->commentList().data();
        open.model = open.list->model();
        CommentModel* model = open.model;
        // An expected count of 0 is met at once, before the parse has run, so a test of an empty
        // document has to wait for the queue on its own.
        if (!QTest::qWaitFor([model, expected] { return model->commentMap().size() == expected; }, 10000)) {
            qWarning() << "comments listed:" << model->commentMap().size() << "of" << expected;
            // Dropping the pointer turns a timeout into a failure at the caller's first check; the
            // warning above tells how far the list got.
            open.list = nullptr;
        }
        return open;
    }

    // The comment with this text, as the tree shows it.
    static QModelIndex shownComment(CommentList* list, const QString& text)
    {
        // Searches only what the filter lets through and only comments directly under a group. The
        // index belongs to the proxy and must not be handed to the source model; the first match
        // wins when texts repeat.
        const QAbstractItemModel* proxy = list->proxyModel();
        for (int g = 0; g < proxy->rowCount(); ++g) {
            const QModelIndex group = proxy->index(g, 0);
            for (int c = 0; c < proxy->rowCount(group); ++c) {
                if (proxy->index(c, 0, group).data().toString() == text)
                    return proxy->index(c, 0, group);
            }
        }
        return {};
    }

private slots:
    void initTestCase()
    {
        // Test mode comes first so that whatever asks QStandardPaths afterwards gets Qt's separate
        // test locations rather than the user's own.
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
    }

    // Qt Test calls this after each test function and each data row. The dialog answerer is
    // static, so one left in place would answer dialogs in later tests.
    void cleanup() { DialogMgr::setAnswerer({}); }

    void parsesTheListedKindsPageByPageInEngineOrder()
    {
        // Read against commentedPages, the kind numbers below are 9 Text, 1 Highlight, 5 FreeText,
        // 7 Square, 8 Circle, 2 Underline, 3 StrikeOut, 4 Squiggly, 6 Stamp, 10 PolyLine and 11
        // Polygon.
        Open open = openCommented("kinds.pdf");
        QVERIFY(open.list);
        // Pop-up and link are left out; within a page the engine's order stays.
        QCOMPARE(kindsPerGroup(open.model), (QList<QList<int>>{{9, 1}, {5, 7, 8, 2, 3, 4}, {6, 10, 11, 9}}));
        for (int g = 0; g < 3; ++g)
            QCOMPARE(open.model->index(g, 0).data().toString(), QStringLiteral("Page %1").arg(g + 1));
        // Latest insertion first within a page of the map.
        QList<int> pageTwo;
        const QMultiMap<int, CommentTreeItem*> map = open.model->commentMap();
        // Key 2 is a zero-based page index, the page titled "Page 3". Its comments went in as 6,
        // 10, 11, 9, and QMultiMap walks equal keys from the newest back, hence 9, 11, 10, 6.
        for (auto it = map.constFind(2); it != map.constEnd() && it.key() == 2; ++it)
            pageTwo << it.value()->annotType();
        QCOMPARE(pageTwo, (QList<int>{9, 11, 10, 6}));
        // Neither contents nor subject: the kind's name, drawn grey.
        const QModelIndex empty = open.model->index(3, 0, open.model->index(2, 0));
        QCOMPARE(empty.data().toString(), QStringLiteral("Text"));
        QVERIFY(!empty.data(CommentModel::HasContentsRole).toBool());
        // Page 1 of the stack belongs to a filled list; a document without comments shows page 0.
        QCOMPARE(open.list->stackedWidget()->currentIndex(), 1);
    }

    // Queues two parses back to back. If the result of the first were still accepted, its twelve
    // comments would be added to those of the second.
    void onlyTheLastParseLands()
    {
        Open open = openCommented("twice.pdf");
        QVERIFY(open.list);
        open.model->clear();
        CommentBusinessController* business = open.list->businessController();
        business->slotParseComment();
        const int first = business->lastTaskId();
        business->slotParseComment();
        QVERIFY(business->lastTaskId() != first);
        QVERIFY(fixtures::queueIdle(open.controller()));
        QTRY_COMPARE(open.model->commentMap().size(), 12);
        // The wait above can succeed as soon as one result is in. Delivering the remaining events
        // and counting again catches a second result that arrives late.
        QCoreApplication::processEvents();
        QCOMPARE(open.model->commentMap().size(), 12);
    }

    void emptyDocumentShowsTheEmptyState()
    {
        Open open = openCommented("empty.pdf", 0, labelledPages(2));
        QVERIFY(open.list);
        // The expected count of 0 held from the start, so only an idle queue and delivered events
        // prove that the parse has ended and the empty page is its outcome.
        QVERIFY(fixtures::queueIdle(open.controller()));
        QCoreApplication::processEvents();
        QCOMPARE(open.list->stackedWidget()->currentIndex(), 0);
        for (const char* name : {"commentFilter", "commentSort", "commentCollapseAll", "commentExplainAll"})
            QVERIFY2(!open.list->findChild<QPushButton*>(name)->isEnabled(), name);
    }

    void groupsAndSorts_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QStringList>("expected");
        // Groups ascending; comments oldest first; equal keys keep their order.
        QTest::newRow("page") << 0 << QStringList{"Page 1: Anna, Bob", "Page 2: anna", "Page 3: Bob, bob"};
        // Anna and anna were both created on day 1 at 9:00. Anna was added first and stays first,
        // after Bob at 8:00.
        QTest::newRow("date") << 1 << QStringList{"2024/03/01: Bob, Anna, anna", "2024/03/02: bob, Bob"};
        // Names compare without case for ordering but form separate groups by case. Anna and anna
        // tie, as do bob and Bob, and each pair keeps the order in which it was added.
        QTest::newRow("author") << 2 << QStringList{"Anna: Anna", "anna: anna", "bob: bob", "Bob: Bob, Bob"};
        // The groups come out as kinds 6, 5, 1, not in alphabetical order of their names. Under
        // Highlight the times are day 1 at 8:00, then day 2 at 10:00 and 11:00.
        QTest::newRow("type") << 3 << QStringList{"Sticker: Anna", "Textbox: anna", "Highlight: Bob, bob, Bob"};
    }

    void groupsAndSorts()
    {
        QFETCH(int, mode);
        QFETCH(QStringList, expected);
        CommentModel model;
        CommentSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        // Qt is asked for descending order although the expected lists ascend, so the direction
        // depends on the proxy's own comparison. Changing one without the other turns all the
        // lists around.
        proxy.sort(0, Qt::DescendingOrder);
        model.setGroupMode(mode);
        // Added in an order that matches none of the expected results, so an unsorted list cannot
        // pass.
        model.addComments({node(record(2, "bob", 1, at(2, 10))), node(record(0, "Anna", 6, at(1, 9))),
                           node(record(2, "Bob", 1, at(1, 8))), node(record(1, "anna", 5, at(1, 9))),
                           node(record(0, "Bob", 1, at(2, 11)))});
        QCOMPARE(shown(&proxy), expected);
    }

    void modelKeepsGroupsInStep()
    {
        CommentModel model;
        const auto first = record(0, "Ann", 1, at(1, 9));
        const auto second = record(0, "Ann", 1, at(1, 10));
        model.addComments({node(first), node(second)});
        // The spy starts after the first comments are in, so it counts only resets caused by the
        // steps below.
        QSignalSpy resets(&model, &QAbstractItemModel::modelAboutToBeReset);
        // Mode 0, grouping by page, is already in force; setting it again must not rebuild the
        // tree, since a reset would cost the view its selection and expanded rows.
        model.setGroupMode(0);
        QCOMPARE(resets.count(), 0);

        // Found again by handle after its fields changed.
        auto changed = first->clone();
        changed->contents = QStringLiteral("new");
        // The clone is another object with other contents but the same handle, so both lookups
        // must end at the same row.
        QCOMPARE(model.findCommentIndex(changed), model.findCommentIndex(first));

        // A new page group resets once; an existing group takes a row without a reset.
        const auto third = record(4, "Ann", 1, at(1, 11));
        // This is more than a query: page index 4 has no group yet, so the call creates one and
        // resets the model. Indexes taken before it are stale, the returned one is not.
        const QModelIndex group = model.groupIndexFor(third);
        QCOMPARE(resets.count(), 1);
        // The item gets the group's item as parent before insertComment places it at row 0,
        // keeping the item tree and the model's rows in agreement.
        auto* n = new CommentTreeItem(model.itemOf(group));
        n->setType(1);
        n->setAnnotData(third);
        QVERIFY(model.insertComment(0, n, group));
        QCOMPARE(model.rowCount(), 2);
        // Another author and kind on page index 0 still lead to the existing first group, because
        // only the page counts in this mode.
        QCOMPARE(model.groupIndexFor(record(0, "X", 2, at(1, 1))).row(), 0);
        QCOMPARE(resets.count(), 1);

        // Removing a group's last comment removes the group.
        const QModelIndex last = model.findCommentIndex(third);
        QVERIFY(model.removeRows(last.row(), 1, last.parent()));
        QCOMPARE(model.rowCount(), 1);
        QCOMPARE(model.commentMap().size(), 2);

        // The editing flag is a role of any row; a group's text is not editable.
        QVERIFY(model.setData(model.index(0, 0), true, CommentModel::EditingRole));
        QVERIFY(!model.setData(model.index(0, 0), QStringLiteral("x"), Qt::EditRole));
        QCOMPARE(model.index(0, 0).data().toString(), QStringLiteral("Page 1"));
        // 163 is 128 + 32 + 2 + 1: never has children, enabled, editable and selectable. A comment
        // without replies carries exactly these flags.
        QCOMPARE(int(model.flags(model.index(0, 0, model.index(0, 0)))), 163);
    }

    // Covers how threads form, how they survive the loss of their first comment, and which row a
    // later reply joins. Threads are one level deep: a reply to a reply sits beside it, not under
    // it.
    void repliesStayWithTheirComment()
    {
        CommentModel model;
        const auto head = record(0, "Ann", 9, at(1, 9), Qt::red, "head");
        const auto reply = record(0, "Bob", 9, at(1, 10), Qt::red, "reply");
        const auto deeper = record(0, "Cid", 9, at(1, 11), Qt::red, "deeper");
        const auto lost = record(0, "Dee", 9, at(1, 12), Qt::red, "lost");
        const auto loopA = record(0, "Eve", 9, at(1, 13), Qt::red, "loop a");
        const auto loopB = record(0, "Eve", 9, at(1, 14), Qt::red, "loop b");
        reply->replyTo = head->handle;
        deeper->replyTo = reply->handle;
        lost->replyTo = 99999; // answers nothing in the list
        // Two comments that answer each other have no topmost comment. Following the links must
        // still come to an end, and both are then listed as ordinary rows.
        loopA->replyTo = loopB->handle;
        loopB->replyTo = loopA->handle;
        // Replies before the comment they answer, as a page may hold them.
        model.addComments({node(deeper), node(reply), node(head), node(lost), node(loopA), node(loopB)});
        const QModelIndex page = model.index(0, 0);
        // lost answers handle 99999, which nothing here has, so it stands by itself like the two
        // of the loop.
        QCOMPARE(childTexts(&model, page), (QStringList{"head", "lost", "loop a", "loop b"}));
        const QModelIndex thread = model.findCommentIndex(head);
        // deeper answers reply and reply answers head, yet both are direct children of head, in
        // the order they were added.
        QCOMPARE(childTexts(&model, thread), (QStringList{"deeper", "reply"}));
        QCOMPARE(model.findCommentIndex(deeper).parent(), thread);
        QVERIFY(CommentModel::isReply(model.findCommentIndex(deeper)));
        QVERIFY(!CommentModel::isReply(thread));
        QVERIFY(!(model.flags(thread) & Qt::ItemNeverHasChildren));
        QVERIFY(model.flags(model.findCommentIndex(reply)) & Qt::ItemNeverHasChildren);

        // Grouped by author, the thread stays under its first author.
        model.setGroupMode(CommentModel::ByAuthor);
        // Sorted before comparing because the order of groups in the source model is not the
        // point. Bob and Cid wrote only replies, so they get no group of their own.
        QStringList authors = childTexts(&model, {});
        authors.sort();
        QCOMPARE(authors, (QStringList{"Ann", "Dee", "Eve"}));
        QCOMPARE(model.rowCount(model.findCommentIndex(head)), 2);

        // The comment goes; its replies stay in the document and in the list, the first one now
        // heading the thread.
        const QModelIndex gone = model.findCommentIndex(head);
        // Six comments become five. The Ann group goes with head, and since reply now answers
        // nothing in the list, it moves up and brings a Bob group with it.
        QVERIFY(model.removeRows(gone.row(), 1, gone.parent()));
        QCOMPARE(model.commentMap().size(), 5);
        authors = childTexts(&model, {});
        authors.sort();
        QCOMPARE(authors, (QStringList{"Bob", "Dee", "Eve"}));
        QCOMPARE(model.findCommentIndex(deeper).parent(), model.findCommentIndex(reply));

        // A reply to a reply that comes later joins the thread's head.
        const auto late = record(0, "Cid", 9, at(1, 15), Qt::red, "late");
        late->replyTo = deeper->handle;
        // late answers deeper, which is itself a reply, so the lookup climbs on to reply. The
        // record is only asked about here and never inserted.
        QCOMPARE(model.threadIndexFor(late), model.findCommentIndex(reply));

        // Removing the last reply keeps the comment it answered.
        const QModelIndex lastReply = model.findCommentIndex(deeper);
        QVERIFY(model.removeRows(lastReply.row(), 1, lastReply.parent()));
        // The three groups Bob, Dee and Eve remain. Emptying a thread must not be treated like
        // emptying a group, which would remove the group as well.
        QCOMPARE(model.rowCount(), 3);
        QCOMPARE(model.rowCount(model.findCommentIndex(reply)), 0);
        QVERIFY(model.flags(model.findCommentIndex(reply)) & Qt::ItemNeverHasChildren);
    }

    void otherReadersRepliesAndKindsOnAManual()
    {
        if (!QFile::exists(QString::fromLatin1(kRIntro)))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        QVERIFY(writeOtherReadersCopy(path("other.js"), path("other.pdf")));
        // Eight is three on page 2, replies included, plus five on page 3.
        Open open = openCommented("other.pdf", 8);
        QVERIFY(open.list);
        CommentTreeView* tree = open.list->treeView();
        const QAbstractItemModel* proxy = open.list->proxyModel();

        // Page 2: one comment, its replies under it, open; the group counts all three.
        const QModelIndex pageTwo = groupTitled(proxy, "Page 2");
        QVERIFY(pageTwo.isValid());
        QCOMPARE(childTexts(proxy, pageTwo), QStringList{"parent note"});
        const QModelIndex note = proxy->index(0, 0, pageTwo);
        QStringList replies = childTexts(proxy, note);
        // Sorted so that the test does not depend on the order of the two replies.
        replies.sort();
        QCOMPARE(replies, (QStringList{"a reply", "reply to the reply"}));
        QStringList authors = childTexts(proxy, note, CommentModel::AuthorRole);
        authors.sort();
        QCOMPARE(authors, (QStringList{"Bob", "Carol"}));
        QVERIFY(tree->isExpanded(note));

        // Page 3: the kinds only other programs write, each under its own name.
        QStringList kinds = childTexts(proxy, groupTitled(proxy, "Page 3"), CommentModel::TypeStringRole);
        kinds.sort();
        QCOMPARE(kinds, (QStringList{"Attachment", "Caret", "Ink", "Line", "Redaction"}));
        QCOMPARE(childTexts(proxy, groupTitled(proxy, "Page 3")).size(), 5);

        // A click on a reply goes to the page of the comment it answers.
        open.tab->view()->motion()->gotoPage(0, true);
        // The view has to be on another page first; otherwise arriving at page index 1 would prove
        // nothing about the click.
        QTRY_COMPARE(open.tab->view()->currentPage(), 0);
        if (!tree->isExpanded(pageTwo))
            QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, tree->visualRect(pageTwo).center());
        QTRY_VERIFY(tree->isExpanded(pageTwo));
        const QModelIndex reply = proxy->index(0, 0, note);
        const QRect replyRow = tree->visualRect(reply);
        // QRect::bottom() is the last pixel line inside the row, so the next row starts at bottom
        // + 1. A note from 36 to 135 is followed by a reply at 136, which is more than 134.
        QVERIFY(replyRow.top() > tree->visualRect(note).bottom() - 1);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, replyRow.center() - QPoint(40, 0));
        QTRY_COMPARE(open.tab->view()->currentPage(), 1);

        // Typing an author keeps the thread's comment and only the matching reply.
        auto* search = open.list->findChild<QLineEdit*>("commentLineEdit");
        // Alice wrote the note, so it does not match by itself; it stays because Carol's reply
        // below it does. Bob's reply matches nothing and is hidden.
        QTest::keyClicks(search, "Carol");
        const QModelIndex filtered = proxy->index(0, 0, groupTitled(proxy, "Page 2"));
        QCOMPARE(filtered.data().toString(), QStringLiteral("parent note"));
        QCOMPARE(childTexts(proxy, filtered), QStringList{"reply to the reply"});
        search->clear();

        // A reply added later (an undone deletion) goes back under its comment.
        const QModelIndex parentRow = open.model->index(0, 0, groupTitled(open.model, "Page 2"));
        const QSharedPointer<ovd::AnnotData> parent = open.model->itemOf(parentRow)->annotData();
        QCOMPARE(parent->contents, QStringLiteral("parent note"));
        auto late = record(1, "Zed", 9, at(2, 2), Qt::red, "late reply");
        // Page index 1 and the handle the engine gave the note are what tie this record, made in
        // memory, to the thread on "Page 2".
        late->replyTo = parent->handle;
        emit open.controller()->signalCenter()->commentAdd(late);
        // Compared right after the signal without waiting, so the list has to take the comment in
        // during the emit itself.
        QCOMPARE(open.model->findCommentIndex(late).parent(), open.model->findCommentIndex(parent));
        QTRY_COMPARE(proxy->rowCount(proxy->index(0, 0, groupTitled(proxy, "Page 2"))), 3);
    }

    // Deletes a comment that has replies through the real menu and undoes it from the keyboard,
    // comparing the whole thread before, between and after.
    void undoingADeletedCommentBringsBackItsReplies()
    {
        if (!QFile::exists(QString::fromLatin1(kRIntro)))
            QSKIP("R-intro.pdf (r-doc-pdf) is not installed");
        QVERIFY(writeOtherReadersCopy(path("undo.js"), path("undo.pdf")));
        Open open = openCommented("undo.pdf", 8);
        QVERIFY(open.list);
        CommentTreeView* tree = open.list->treeView();
        const QAbstractItemModel* proxy = open.list->proxyModel();
        // Describes page 2 as "comment: reply, reply", both levels sorted. The group is looked up
        // afresh on each call because deleting and undoing make older indexes invalid.
        const auto thread = [proxy] {
            const QModelIndex group = groupTitled(proxy, "Page 2");
            QStringList rows;
            for (int r = 0; r < proxy->rowCount(group); ++r) {
                const QModelIndex comment = proxy->index(r, 0, group);
                QStringList replies = childTexts(proxy, comment);
                replies.sort();
                rows << comment.data().toString() + ": " + replies.join(", ");
            }
            rows.sort();
            return rows;
        };
        const QStringList before{"parent note: a reply, reply to the reply"};
        QCOMPARE(thread(), before);

        // Delete through the row's option button and its menu.
        const QModelIndex note = proxy->index(0, 0, groupTitled(proxy, "Page 2"));
        tree->scrollTo(note);
        const QRect row = tree->visualRect(note);
        // The button is reached by position, not as a child widget: 41 pixels in from the list's
        // right edge and 21 below the top of the row. In a list 300 wide that is x = 259. A change
        // to the row's layout has to be repeated here.
        const QPoint button(open.list->width() - 20 - 30 + 9, row.top() + 11 + 10);
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, button);
        QMenu* menu = open.list->contextMenu();
        QTRY_VERIFY(menu->isVisible());
        QAction* remove = nullptr;
        for (QAction* action : menu->actions())
            if (action->text() == QStringLiteral("Delete"))
                remove = action;
        QVERIFY(remove);
        QTest::mouseClick(menu, Qt::LeftButton, Qt::NoModifier, menu->actionGeometry(remove).center());
        // Only the note goes, so eight become seven. Losing the replies too would give five.
        QTRY_COMPARE(open.model->commentMap().size(), 7);
        // The replies stay in the file, so they stay listed, as their own thread.
        QCOMPARE(thread(), QStringList{"a reply: reply to the reply"});

        // Ctrl+Z: the note is back with both replies under it, open, at once.
        open.tab->tab->activateWindow();
        // Whether Ctrl+Z triggers a shortcut depends on the active window and the focused widget,
        // so both are set before the key is sent.
        tree->setFocus();
        QTest::keyClick(tree, Qt::Key_Z, Qt::ControlModifier);
        QTRY_COMPARE(open.model->commentMap().size(), 8);
        QCOMPARE(thread(), before);
        const QModelIndex back = proxy->index(0, 0, groupTitled(proxy, "Page 2"));
        QVERIFY(tree->isExpanded(back));
        // Checks the view's layout and not just the model: the first reply must be drawn below the
        // note, which fails if row positions were not updated after the undo.
        QVERIFY(tree->visualRect(proxy->index(0, 0, back)).top() >= tree->visualRect(back).bottom());
    }

    void filtersByExactNamesAndNearColours_data()
    {
        QTest::addColumn<QStringList>("authors");
        QTest::addColumn<QStringList>("types");
        QTest::addColumn<QList<QColor>>("colors");
        QTest::addColumn<QStringList>("expected");
        const QList<QColor> none;
        // Nobody is absent even with no filter chosen. The colour is invalid there as it is for
        // Sam, but Sam has kind 6 and Nobody kind 1.
        QTest::newRow("nothing chosen") << QStringList() << QStringList() << none
                                        << QStringList{"Ann", "Anna", "ann", "A*", "x|y", "Sam"};
        QTest::newRow("whole names, case") << QStringList{"Ann"} << QStringList() << none << QStringList{"Ann"};
        // Read as a wildcard or expression, the star would also let Ann or Anna through; the name
        // has to be compared literally.
        QTest::newRow("no wildcards") << QStringList{"A*"} << QStringList() << none << QStringList{"A*"};
        QTest::newRow("bar in a name") << QStringList{"x|y"} << QStringList() << none << QStringList{"x|y"};
        QTest::newRow("kind") << QStringList() << QStringList{"Sticker"} << none << QStringList{"Sam"};
        // The distance is the sum of the differences per channel. From (100,100,100) to
        // (101,101,101) it is 1 + 1 + 1 = 3 and still matches; to (102,102,100) it is 2 + 2 + 0 =
        // 4 and does not.
        QTest::newRow("colour sum 3") << QStringList() << QStringList() << QList<QColor>{QColor(101, 101, 101)}
                                      << QStringList{"Ann"};
        QTest::newRow("colour sum 4") << QStringList() << QStringList() << QList<QColor>{QColor(102, 102, 100)}
                                      << QStringList{};
        // Both authors pass the first criterion, but only Anna's comment has kind 8, Oval, so a
        // choice widens within a criterion and narrows across criteria.
        QTest::newRow("and across criteria")
            << QStringList{"Ann", "Anna"} << QStringList{"Oval"} << none << QStringList{"Anna"};
    }

    void filtersByExactNamesAndNearColours()
    {
        QFETCH(QStringList, authors);
        QFETCH(QStringList, types);
        QFETCH(QList<QColor>, colors);
        QFETCH(QStringList, expected);
        CommentModel model;
        CommentSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0, Qt::DescendingOrder);
        model.addComments({node(record(0, "Ann", 1, at(1, 1), QColor(100, 100, 100))),
                           node(record(0, "Anna", 8, at(1, 2), QColor(0, 0, 255))),
                           node(record(0, "ann", 1, at(1, 3), QColor(0, 255, 0))),
                           node(record(0, "A*", 1, at(1, 4), QColor(0, 255, 0))),
                           node(record(0, "x|y", 1, at(1, 5), QColor(0, 255, 0))),
                           node(record(0, "Sam", 6, at(1, 6), QColor())),
                           node(record(0, "Nobody", 1, at(1, 7), QColor()))});
        proxy.setFilterMode(0);
        proxy.setAuthorFilter(authors);
        proxy.setTypeFilter(types);
        proxy.setColorFilter(colors);
        // Makes the proxy filter and sort again with the three lists now in place.
        proxy.invalidate();
        QStringList seen;
        // All records are on page index 0, so one group is enough to read. If the filter removes
        // that group as well, the index is invalid, the root has no rows and the result is empty,
        // as expected.
        for (int c = 0; c < proxy.rowCount(proxy.index(0, 0)); ++c)
            seen << proxy.index(c, 0, proxy.index(0, 0)).data(CommentModel::AuthorRole).toString();
        QCOMPARE(seen, expected);
    }

    void searchMatchesTextAuthorAndDate_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("expected");
        // The group "Page 1" does not contain the word; it stays visible because a comment under
        // it matches.
        QTest::newRow("contents, any case") << "APPLE" << QStringList{"Page 1: apple pie"};
        QTest::newRow("author") << "zed" << QStringList{"Page 2: pear"};
        QTest::newRow("date") << "2024/03/02" << QStringList{"Page 2: pear"};
        // Every page group passes on its own label; only matching comments under it.
        QTest::newRow("group label") << "page" << QStringList{"Page 1: ", "Page 2: "};
        // An unclosed bracket makes the expression invalid. It must hide everything, group labels
        // included, instead of acting like an empty search.
        QTest::newRow("bad expression") << "(" << QStringList{};
    }

    void searchMatchesTextAuthorAndDate()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, expected);
        CommentModel model;
        CommentSortFilterProxyModel proxy;
        proxy.setSourceModel(&model);
        proxy.sort(0, Qt::DescendingOrder);
        model.addComments({node(record(0, "Ann", 1, at(1, 1), Qt::red, "apple pie")),
                           node(record(1, "Zed", 1, at(2, 1), Qt::red, "pear"))});
        proxy.setFilterRegularExpression(QRegularExpression(text, QRegularExpression::CaseInsensitiveOption));
        QCOMPARE(shown(&proxy, Qt::DisplayRole), expected);
    }

    // Follows an edit and a deletion from the row to the file: through the inline editor, the undo
    // stack and the saved copy, then read back by mutool and by a second tab.
    void editAndDeleteReachTheSavedFile()
    {
        Open open = openCommented("edit.pdf");
        QVERIFY(open.list);
        CommentList* list = open.list;
        QUndoStack* stack = open.controller()->undoStack().data();

        // Inline edit through the row's editor, committed with its button.
        list->treeView()->expandAll();
        QModelIndex note = shownComment(list, "first note");
        QVERIFY(note.isValid());
        // editCurrent and deleteCurrent work on the list's current row, so a row has to be made
        // current first.
        list->slotItemClicked(note);
        QCOMPARE(QModelIndex(list->currentIndex()), note);
        list->editCurrent();
        auto* editor = list->treeView()->findChild<CommentEditor*>();
        QVERIFY(editor);
        // While its editor is open a row has this height instead of one that follows its text.
        QCOMPARE(list->treeView()->visualRect(note).height(), 198);
        editor->setText(QStringLiteral("edited note"));
        QTest::mouseClick(editor->findChild<QPushButton*>("CommentEditorPushButton"), Qt::LeftButton);
        // Searched by the new text, as a fresh lookup, because the change arrives with some delay
        // and may move rows.
        QTRY_VERIFY(shownComment(list, "edited note").isValid());
        QCOMPARE(stack->count(), 1);

        // Delete from the menu; undo brings the row back, redo takes it again.
        list->treeView()->expandAll();
        const QModelIndex marked = shownComment(list, "marked");
        // Pressing the option button makes the row current and opens the menu. The menu is closed
        // again, since the deletion is called directly.
        list->slotOptionClicked(marked, QPoint());
        list->contextMenu()->hide();
        list->deleteCurrent();
        QVERIFY(!list->currentIndex().isValid());
        QCOMPARE(open.model->commentMap().size(), 11);
        stack->undo();
        QCOMPARE(open.model->commentMap().size(), 12);
        stack->redo();
        QCOMPARE(open.model->commentMap().size(), 11);

        // Saving waits until the queue is idle, so that the edit and the deletion have reached the
        // document before it is written.
        QVERIFY(fixtures::queueIdle(open.controller()));
        const QString saved = path("edited.pdf");
        QVERIFY(saveCopy(open.controller().data(), saved));
        QVERIFY(pdftools::qpdfCheck(saved));
        // Page 1 kept its note (with the new text), its pop-up and its link; the highlight is gone.
        QCOMPARE(annotField(saved, 1, "Subtype"), (QStringList{"/Text", "/Popup", "/Link"}));
        // mutool prints a PDF string with its parentheses, which are therefore part of the
        // expected text.
        QCOMPARE(annotField(saved, 1, "Contents").first(), QStringLiteral("(edited note)"));

        // Reopened through the engine, the list shows the new text and no highlight.
        Open again = openCommented("edited.pdf", 11);
        // Eleven is the original twelve less the highlight. The saved copy already exists under
        // this name, so openCommented reads it and writes nothing.
        QVERIFY(again.list);
        again.list->treeView()->expandAll();
        QVERIFY(shownComment(again.list, "edited note").isValid());
        QVERIFY(!shownComment(again.list, "marked").isValid());
    }

    // Drives the list from outside, by the signals and messages other parts of the program would
    // send, and checks that it stays in step with them.
    void followsAnnotationSignalsAndPageChanges()
    {
        Open open = openCommented("signals.pdf");
        QVERIFY(open.list);
        SignalCenter* hub = open.controller()->signalCenter().data();
        // A new comment on a page without a group.
        auto fresh = record(5, "Zed", 7, at(3, 3), Qt::blue, "added");
        emit hub->commentAdd(fresh);
        QCOMPARE(open.model->commentMap().size(), 13);
        // Page index 5 had no group, so a fourth appears beside the three from the file.
        QCOMPARE(open.model->rowCount(), 4);
        fresh->contents = QStringLiteral("changed");
        // The same handle is announced a second time. It must update the existing row, so the
        // count stays at 13.
        emit hub->commentAdd(fresh);
        QCOMPARE(open.model->commentMap().size(), 13);
        emit hub->commentDelete(fresh);
        QCOMPARE(open.model->rowCount(), 3);

        // After a page-structure change every comment is read again, once.
        QSharedPointer<ovd::NotifyMsg> before = QSharedPointer<ovd::NotifyMsg>::create();
        // The message comes twice: with status 0 the list keeps its comments, with status 1 it
        // drops them and reads the document again.
        before->status = 0;
        open.controller()->messageCenter()->sendMessage(ovd::MessageType(2), before, true);
        QCOMPARE(open.model->commentMap().size(), 12);
        QSharedPointer<ovd::NotifyMsg> after = QSharedPointer<ovd::NotifyMsg>::create();
        after->status = 1;
        open.controller()->messageCenter()->sendMessage(ovd::MessageType(2), after, true);
        // Empty right after the message, because the new comments arrive only once the queued
        // parse is done.
        QCOMPARE(open.model->commentMap().size(), 0);
        QVERIFY(fixtures::queueIdle(open.controller()));
        QTRY_COMPARE(open.model->commentMap().size(), 12);

        // A destroyed list hears nothing more.
        auto spare = std::make_unique<CommentList>(open.controller());
        // Destroyed before the next message and signal are sent. Nothing is compared afterwards;
        // the test passes if neither reaches the deleted list.
        spare.reset();
        open.controller()->messageCenter()->sendMessage(ovd::MessageType(2), after, true);
        emit hub->commentAdd(fresh);
        QVERIFY(fixtures::queueIdle(open.controller()));
    }

    void rowHeightsAndTheOptionButton()
    {
        Open open = openCommented("rows.pdf");
        QVERIFY(open.list);
        CommentTreeView* tree = open.list->treeView();
        tree->expandAll();
        // Group rows have a fixed height of 36.
        QCOMPARE(tree->visualRect(tree->model()->index(0, 0)).height(), 36);

        // A comment row is its text's height at the row width plus 78.
        const QModelIndex note = shownComment(open.list, "first note");
        QTextDocument document;
        QFont font(QStringLiteral("Microsoft YaHei"));
        font.setPixelSize(12);
        document.setDefaultFont(font);
        document.setPlainText(QStringLiteral("first note"));
        // The expected height is worked out with a document of the same font and width as the row:
        // the tree's width less 60. Another font or margin in the row would break the lines
        // elsewhere.
        document.setTextWidth(tree->width() - 60);
        // The fraction is cut off before adding: a text 22.4 high gives 22 + 78 = 100.
        QTRY_COMPARE(tree->visualRect(note).height(), int(document.size().height()) + 78);

        // Pressing the option button reports it and selects nothing; elsewhere selects.
        QSignalSpy options(open.list->delegate(), &CommentListDelegate::signalOptionClicked);
        const QRect row = tree->visualRect(note);
        const QPoint button(open.list->width() - 20 - 30 + 9, row.top() + 11 + 10);
        QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, button);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, button);
        // The press opened the menu; it is put away before the next click is aimed at the row.
        open.list->contextMenu()->hide();
        QCOMPARE(options.count(), 1);
        QVERIFY(tree->selectionModel()->selectedIndexes().isEmpty());
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, Qt::NoModifier, row.center());
        QCOMPARE(tree->selectionModel()->selectedIndexes(), QModelIndexList{note});
        QCOMPARE(options.count(), 1);
    }

    // Covers the popup from its offered choices to the filtered list, and the difference between
    // confirming a choice and merely closing the window.
    void filterPopupOffersAndApplies()
    {
        Open open = openCommented("filter.pdf");
        QVERIFY(open.list);
        CommentFilter* filter = open.list->commentFilter();
        open.list->slotCommentFilterShow();
        QTRY_VERIFY(filter->isVisible());
        // The expected order follows the comment map, newest first within a page: Bob's highlight
        // before Alice, then on page 2 Bob, ann, Anna, Ann, and Carol last. Names already offered
        // are not repeated.
        QStringList authors;
        QPushButton* bob = nullptr;
        for (QPushButton* button : filter->filterButtons()) {
            if (button->property("type").toString() == QLatin1String("author"))
                authors << button->property("name").toString();
            if (button->property("name").toString() == QLatin1String("Bob"))
                bob = button;
        }
        // Letter case makes separate authors; the order is the map's.
        QCOMPARE(authors, (QStringList{"Bob", "Alice", "ann", "Anna", "Ann", "Carol"}));
        QVERIFY(bob);
        QTest::mouseClick(bob, Qt::LeftButton);
        QTest::mouseClick(filter->findChild<QPushButton*>("confirm"), Qt::LeftButton);
        QVERIFY(!filter->isVisible());
        QCOMPARE(filter->authorFilter(), QStringList{"Bob"});
        // Bob has one highlight on page 1 and the underline, strikeout and squiggly on page 2.
        // Page 3 has nothing of his, so its group disappears.
        QCOMPARE(shown(open.list->proxyModel()), (QStringList{"Page 1: Bob", "Page 2: Bob, Bob, Bob"}));

        // Clear and close: the list keeps its filter, the next opening shows nothing checked.
        open.list->slotCommentFilterShow();
        QTest::mouseClick(filter->findChild<QPushButton*>("clearFilter"), Qt::LeftButton);
        QTest::mouseClick(filter->findChild<QPushButton*>("filterClose"), Qt::LeftButton);
        // Clearing takes effect only when confirmed. Closing leaves Bob's two groups in the list.
        QCOMPARE(shown(open.list->proxyModel()).size(), 2);
        open.list->slotCommentFilterShow();
        for (QPushButton* button : filter->filterButtons())
            QVERIFY(!button->isChecked());
        filter->hide();
    }

    // Near colours share one button, with the same limit as the filter: (101,101,101) is 3 away
    // from the first colour and merges, (102,102,100) is 4 away and gets its own.
    void colourButtonsMergeNearColours()
    {
        CommentFilter filter;
        std::unique_ptr<CommentTreeItem> a(node(record(0, "A", 1, at(1, 1), QColor(100, 100, 100))));
        std::unique_ptr<CommentTreeItem> b(node(record(0, "A", 1, at(1, 1), QColor(101, 101, 101))));
        std::unique_ptr<CommentTreeItem> c(node(record(0, "A", 1, at(1, 1), QColor(102, 102, 100))));
        auto colours = [&filter] {
            int n = 0;
            // The comparison yields a bool, which adds 1 for each colour button and 0 for the
            // author and kind buttons.
            for (QPushButton* button : filter.filterButtons())
                n += button->property("type").toString() == QLatin1String("color");
            return n;
        };
        filter.addItem(a.get());
        filter.addItem(b.get());
        QCOMPARE(colours(), 1);
        // Empties the popup so that the second pair is judged without the button left by the
        // first.
        filter.resetItems();
        filter.addItem(a.get());
        filter.addItem(c.get());
        QCOMPARE(colours(), 2);
    }

    // With no margin and gaps of 12, two buttons fill 0 to 212 of the 250 available. The third
    // would end at 324 and so wraps to y = 20 + 12 = 32.
    void flowLayoutWraps()
    {
        QWidget host;
        auto* layout = new FlowLayout(0, 12, 12);
        host.setLayout(layout);
        QList<QPushButton*> buttons;
        for (int width : {100, 100, 100, 400}) {
            auto* button = new QPushButton(&host);
            button->setFixedSize(width, 20);
            layout->addWidget(button);
            buttons << button;
        }
        layout->setGeometry(QRect(0, 0, 250, 200));
        QCOMPARE(buttons.at(0)->geometry().topLeft(), QPoint(0, 0));
        QCOMPARE(buttons.at(1)->geometry().topLeft(), QPoint(112, 0));
        QCOMPARE(buttons.at(2)->geometry().topLeft(), QPoint(0, 32));
        QCOMPARE(buttons.at(3)->geometry().topLeft(), QPoint(0, 64)); // wider than the row: alone
        // Three rows of 20 and two gaps of 12 make 60 + 24 = 84.
        QCOMPARE(layout->heightForWidth(250), 84);
    }

    // Makes a picture for people to look at and compares nothing. It runs only when the
    // environment variable names a target file.
    void screenshotOfTheGroupedList()
    {
        const QString target = qEnvironmentVariable("ORV_COMMENT_SHOT");
        if (target.isEmpty())
            QSKIP("set ORV_COMMENT_SHOT to a PNG path to write the picture");
        Open open = openCommented("shot.pdf");
        QVERIFY(open.list);
        open.list->treeView()->expandAll();
        open.list->updateToolState();
        QTRY_VERIFY(open.list->isVisible() && open.list->treeView()->isVisible());
        // Pending layout and paint events are delivered before the grab, so the picture shows the
        // expanded tree.
        QCoreApplication::processEvents();
        QVERIFY(open.tab->tab->grab().save(target));
    }
};

// Supplies main() with a QApplication, which the widgets need. The moc output is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TstComments)
#include "tst_comments.moc"
