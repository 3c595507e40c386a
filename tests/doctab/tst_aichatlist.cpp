/*
 * Puts the chat list's model and delegate into a real QListView and checks the data, flags, row
 * sizes, rectangles, painting and mouse handling they give. A new view, model and delegate are
 * built before each test function and torn down after it, so rows do not carry over between tests;
 * the spinner angle is static and does. Tests append items, read a row's rectangle from the view's
 * layout, then either call the delegate directly or send mouse and hover events to the viewport,
 * where the delegate listens as an event filter.
 */
#include "doctab/AiDataItemModel.h"
#include "doctab/AiDelegate.h"
#include "doctab/AiFonts.h"

#include <QApplication>
#include <QHoverEvent>
#include <QListView>
#include <QPainter>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTextDocument>

#include <cmath>

class TestAiChatList : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void dataOutsideTheListIsInvalid();
    void flagsOnlyForFinishedMessages();
    void ownershipThroughInsertRemoveClear();
    void sizeHintFollowsText_data();
    void sizeHintFollowsText();
    void geometryUnderBubbles();
    void pressOnCopyAndRetry();
    void spinnerAngleWraps();
    void hoverOpensSelectableEditor();
    void selectionKeepsEditorUntilRelease();
    void unknownKindDrawsNothing();

private:
    // The returned pointer is the very object the model holds, so a test can change its fields
    // after adding it, as the tests of `finished` do. Such a write emits no model signal. The test
    // must not delete the item or use it once its row is removed.
    AiDataItem* add(AiDataItem::RoleType type, const QString& text,
                    AiDataItem::MessageStatus status = AiDataItem::Running)
    {
        auto* item = new AiDataItem(status, type, text, QStringLiteral("2024/05/06 07:08:09"), QStringLiteral("q1"));
        m_model->appendItem(item);
        return item;
    }
    // Builds the option for calling the delegate by hand, with the rectangle the view itself gives
    // the row. The row must already be in the model; visualRect() carries out a pending layout
    // first, so a row added just before has its place.
    QStyleOptionViewItem optionFor(const QModelIndex& index) const
    {
        QStyleOptionViewItem option;
        option.initFrom(m_view.get());
        option.widget = m_view.get();
        // Set after initFrom(), which fills rect with the whole widget's rectangle and would
        // overwrite this one.
        option.rect = m_view->visualRect(index);
        return option;
    }
    // Sends the event synchronously, so its effect can be checked on the next line, and leaves the
    // real mouse pointer alone.
    void hover(const QPoint& point)
    {
        QHoverEvent event(QEvent::HoverMove, point, m_view->viewport()->mapToGlobal(point), point);
        QApplication::sendEvent(m_view->viewport(), &event);
    }
    // Looks only at the current row: null when there is no current index or that row has no editor
    // open.
    QWidget* openEditor() const { return m_view->indexWidget(m_view->currentIndex()); }

    // Owns the model and the delegate as their QObject parent; the two raw pointers below are
    // valid only between init() and cleanup().
    std::unique_ptr<QListView> m_view;
    AiDataItemModel* m_model = nullptr;
    AiDelegate* m_delegate = nullptr;
};

void TestAiChatList::init()
{
    m_view = std::make_unique<QListView>();
    m_model = new AiDataItemModel(m_view.get());
    m_delegate = new AiDelegate(m_view.get(), m_view.get());
    m_view->viewport()->setProperty("initName", QStringLiteral("aiListView"));
    m_view->setModel(m_model);
    m_view->setItemDelegate(m_delegate);
    // Leaves hovering out of the view's own edit triggers, so an editor found after hover() was
    // opened by the delegate.
    m_view->setEditTriggers(QAbstractItemView::DoubleClicked);
    m_view->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Presses, releases and hovers on the list reach the delegate's eventFilter() before the
    // viewport handles them.
    m_view->viewport()->installEventFilter(m_delegate);
    // The width decides where text wraps: sizeHintFollowsText() expects lines of 300 - 36 = 264
    // pixels.
    m_view->resize(300, 600);
    m_view->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_view.get()));
}

void TestAiChatList::cleanup()
{
    m_view.reset();
}

void TestAiChatList::dataOutsideTheListIsInvalid()
{
    add(AiDataItem::Answer, QStringLiteral("hello"));
    add(AiDataItem::Answer, QStringLiteral("gone"));
    // A plain index keeps its row after the row went: it then points at row rowCount().
    const QModelIndex stale = m_model->index(1);
    m_model->removeItem(1);
    QVERIFY(!m_model->data(stale, Qt::DisplayRole).isValid());
    QVERIFY(!m_model->data(m_model->index(-1), Qt::DisplayRole).isValid());
    QVERIFY(!m_model->data(m_model->index(0), 259).isValid());
    // One row is left after the removal, so -1 and 1 are the nearest positions outside on either
    // side.
    QVERIFY(!m_model->itemAt(-1));
    QVERIFY(!m_model->itemAt(1));
    const QModelIndex first = m_model->index(0);
    QCOMPARE(first.data(Qt::EditRole).toString(), QStringLiteral("hello"));
    QCOMPARE(first.data(AiDataItemModel::RoleTypeRole).value<AiDataItem::RoleType>(), AiDataItem::Answer);
    QCOMPARE(first.data(AiDataItemModel::QuestionIdRole).toString(), QStringLiteral("q1"));
    QCOMPARE(m_model->roleNames().size(), 5);
    QCOMPARE(m_model->roleNames().value(Qt::DisplayRole), QByteArray("aiText"));
    QVERIFY(!m_model->roleNames().contains(AiDataItemModel::FinishedRole));
    // An invalid variant reads as a waiting item.
    QCOMPARE(AiDataItemModel::roleTypeOf(QVariant()), AiDataItem::Waiting);
}

// The model works out the flags at each call from the item's kind and `finished`, so flipping the
// field on the shared item is enough to change them. Without ItemIsEditable the view refuses to
// open an editor, which is how unfinished text stays unselectable.
void TestAiChatList::flagsOnlyForFinishedMessages()
{
    add(AiDataItem::Waiting, QStringLiteral("Uploading..."));
    AiDataItem* answer = add(AiDataItem::Answer, QStringLiteral("part"));
    add(AiDataItem::Question, QStringLiteral("why"));
    QCOMPARE(m_model->flags(m_model->index(0)), Qt::NoItemFlags);
    QCOMPARE(m_model->flags(m_model->index(2)), Qt::ItemIsEditable | Qt::ItemIsEnabled);
    answer->finished = false;
    QCOMPARE(m_model->flags(m_model->index(1)), Qt::NoItemFlags);
    answer->finished = true;
    QCOMPARE(m_model->flags(m_model->index(1)), Qt::ItemIsEditable | Qt::ItemIsEnabled);
}

void TestAiChatList::ownershipThroughInsertRemoveClear()
{
    add(AiDataItem::Answer, QStringLiteral("b"));
    QSignalSpy inserted(m_model, &QAbstractItemModel::rowsInserted);
    QSignalSpy reset(m_model, &QAbstractItemModel::modelReset);
    m_model->insertItem(0, new AiDataItem(AiDataItem::History, AiDataItem::Question, QStringLiteral("a"), {}, {}));
    // Argument 1 of rowsInserted is the first new row. The spy was made after the first add(), so
    // this insertion is the only one it holds.
    QCOMPARE(inserted.takeFirst().at(1).toInt(), 0);
    QCOMPARE(m_model->index(0).data().toString(), QStringLiteral("a"));
    m_model->removeItem(5); // outside: nothing
    m_model->removeItem(0);
    // Two rows less one: had the call for row 5 removed anything, the count would be 0.
    QCOMPARE(m_model->rowCount(), 1);
    QCOMPARE(m_model->index(0).data().toString(), QStringLiteral("b"));
    m_model->clearItems();
    // Clearing is announced as one model reset.
    QCOMPARE(reset.size(), 1);
    QCOMPARE(m_model->rowCount(), 0);
}

// `extra` is the width a row needs beyond its text: 24 is the 12 pixels of padding on each side of
// the bubble, and a waiting row takes 20 more. The 400 letters without a space check that a word
// too long for a line is broken inside.
void TestAiChatList::sizeHintFollowsText_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("extra");
    QTest::addColumn<bool>("wraps");
    const QString longText = QStringLiteral("The quick brown fox jumps over the lazy dog. ").repeated(6);
    QTest::newRow("short question") << int(AiDataItem::Question) << QStringLiteral("Hi there") << 24 << false;
    QTest::newRow("short answer") << int(AiDataItem::Answer) << QStringLiteral("Hello") << 24 << false;
    QTest::newRow("short waiting") << int(AiDataItem::Waiting) << QStringLiteral("Uploading...") << 44 << false;
    QTest::newRow("long question") << int(AiDataItem::Question) << longText << 24 << true;
    QTest::newRow("long waiting") << int(AiDataItem::Waiting) << longText << 44 << true;
    QTest::newRow("one long word") << int(AiDataItem::Answer) << QStringLiteral("x").repeated(400) << 24 << true;
}

// Adds three rows of one kind: the text under test, an empty one, and a single letter that serves
// as the height of one line.
void TestAiChatList::sizeHintFollowsText()
{
    QFETCH(int, type);
    QFETCH(QString, text);
    QFETCH(int, extra);
    QFETCH(bool, wraps);
    add(AiDataItem::RoleType(type), text);
    add(AiDataItem::RoleType(type), QString());
    add(AiDataItem::RoleType(type), QStringLiteral("x"));
    const QSize size = m_delegate->sizeHint(optionFor(m_model->index(0)), m_model->index(0));
    const QSize oneLine = m_delegate->sizeHint(optionFor(m_model->index(2)), m_model->index(2));
    // Rounded up, because a fractional advance cut down to an integer would leave the text too
    // little room: 50.2 pixels count as 51, and with 24 extra the row is 75 wide.
    const int advance = int(std::ceil(QFontMetricsF(AiFonts::textFont()).horizontalAdvance(text)));
    if (wraps) {
        // A wrapped question or answer is 300 - 36 + 24 = 288 pixels wide, however long its text.
        QCOMPARE(size.width(), m_view->width() - 36 + extra);
        // Asks for at least two lines more than the one-letter row, with 2 pixels of slack for
        // rounding.
        QVERIFY2(size.height() >= oneLine.height() + 2 * QFontMetrics(AiFonts::textFont()).lineSpacing() - 2,
                 "a text wider than the view takes several lines");
    } else {
        QCOMPARE(size.width(), advance + extra);
        QCOMPARE(size.height(), oneLine.height());
    }
    // An empty text keeps the 42 pixels of bubble padding and date line around one empty line.
    QTextDocument empty;
    empty.setDefaultFont(AiFonts::textFont());
    // QTextDocument has a margin of 4 pixels by default, which would make the reference height 8
    // too large.
    empty.setDocumentMargin(0);
    const QSize emptySize = m_delegate->sizeHint(optionFor(m_model->index(1)), m_model->index(1));
    // 42 is 9 pixels of padding above and below the text plus the 24 left under the bubble.
    QCOMPARE(emptySize.height(), int(empty.size().height()) + 42);
    QCOMPARE(emptySize.width(), extra);
    // The list lays the rows out at those heights.
    QCOMPARE(m_view->visualRect(m_model->index(0)).height(), size.height());
}

// Questions sit at the right edge and answers at the left, with date and copy button mirrored to
// match. The rectangles are compared exactly because painting and clicking both depend on them.
void TestAiChatList::geometryUnderBubbles()
{
    add(AiDataItem::Question, QStringLiteral("What is in chapter two?"));
    add(AiDataItem::Answer, QStringLiteral("Chapter two explains the setup."));
    const int a = AiDelegate::dateWidth();
    const QModelIndex question = m_model->index(0);
    const QStyleOptionViewItem qOption = optionFor(question);
    const QRect r = qOption.rect;
    const QSize hint = m_delegate->sizeHint(qOption, question);
    const QRect bubble = m_delegate->doTextRect(qOption, question);
    // QRect::right() is left + width - 1, so the bubble ends one pixel short of the row's edge. In
    // a row from 0 to 299 with a hint 150 wide, it spans 149 to 298.
    QCOMPARE(bubble, QRect(r.right() - hint.width(), r.top(), hint.width(), hint.height() - 24));
    QCOMPARE(m_delegate->doContentRect(qOption, question), bubble.adjusted(12, 9, -12, -9));
    QCOMPARE(m_delegate->doDateRect(r, question), QRect(r.right() - a, r.bottom() - 20, a, 20));
    // 18 is the 16 pixel button plus a gap of 2 before the date; on the answer's side the same gap
    // follows the date.
    QCOMPARE(m_delegate->doCopyRect(r, question), QRect(r.right() - 18 - a, r.bottom() - 20, 16, 16));
    // The retry button overlaps the copy button's first two columns.
    const QRect overlap = m_delegate->doRetryRect(r).intersected(m_delegate->doCopyRect(r, question));
    QCOMPARE(overlap.width(), 2);

    const QModelIndex answer = m_model->index(1);
    const QStyleOptionViewItem aOption = optionFor(answer);
    const QRect ar = aOption.rect;
    QCOMPARE(m_delegate->doTextRect(aOption, answer).topLeft(), ar.topLeft());
    QCOMPARE(m_delegate->doDateRect(ar, answer), QRect(ar.left(), ar.bottom() - 20, a, 20));
    QCOMPARE(m_delegate->doCopyRect(ar, answer), QRect(ar.left() + a + 2, ar.bottom() - 20, 16, 16));
}

void TestAiChatList::pressOnCopyAndRetry()
{
    add(AiDataItem::Question, QStringLiteral("Question one"));
    AiDataItem* retryable = add(AiDataItem::Question, QStringLiteral("Question two"), AiDataItem::Retryable);
    QSignalSpy copies(m_delegate, &AiDelegate::signalCopyClicked);
    QWidget* viewport = m_view->viewport();

    const QRect first = m_view->visualRect(m_model->index(0));
    const QRect copy = m_delegate->doCopyRect(first, m_model->index(0));
    // Either of the two shared columns counts as copy.
    QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(copy.left() + 1, copy.center().y()));
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(copy.left() + 1, copy.center().y()));
    QCOMPARE(copies.size(), 1);
    QCOMPARE(copies.first().first().value<QModelIndex>().row(), 0);

    // The retry button of an ordinary question lets the press through; status 2 takes it.
    const QPoint onRetry = m_delegate->doRetryRect(first).topLeft() + QPoint(2, 4);
    QTest::mousePress(viewport, Qt::LeftButton, {}, onRetry);
    // The state is 2 while the button is held and 0 after the release; a mere hover gives 1, as
    // hoverOpensSelectableEditor() checks.
    QCOMPARE(m_delegate->mouseState(), 2);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, onRetry);
    QCOMPARE(m_delegate->mouseState(), 0);
    QCOMPARE(retryable->status, AiDataItem::Retryable);
    const QRect second = m_view->visualRect(m_model->index(1));
    // Handed straight to eventFilter() so that its return value can be read: true means the
    // delegate consumed the press, false that it goes on to the view.
    QMouseEvent press(QEvent::MouseButtonPress, m_delegate->doRetryRect(second).topLeft() + QPoint(2, 4),
                      viewport->mapToGlobal(QPoint()), Qt::LeftButton, Qt::LeftButton, {});
    QVERIFY(m_delegate->eventFilter(viewport, &press));
    // Still the one copy from the start: neither press on a retry button counted as copy.
    QCOMPARE(copies.size(), 1);
    // Five pixels below the row's top is inside the bubble's height, well above the buttons, so
    // the press must pass through.
    QMouseEvent plain(QEvent::MouseButtonPress, QPoint(first.center().x(), first.top() + 5),
                      viewport->mapToGlobal(QPoint()), Qt::LeftButton, Qt::LeftButton, {});
    QVERIFY(!m_delegate->eventFilter(viewport, &plain));
}

// Each paint of a waiting row moves the static angle on by one, from 1 to 360 and back to 1. No
// events are processed during the test, so the view does not repaint in between and only
// paintOnce() counts.
void TestAiChatList::spinnerAngleWraps()
{
    add(AiDataItem::Waiting, QStringLiteral("Summering..."));
    const QModelIndex index = m_model->index(0);
    QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
    QPainter painter(&image);
    const auto paintOnce = [&] { m_delegate->paint(&painter, optionFor(index), index); };
    paintOnce();
    // Earlier tests may have painted waiting rows, so the start is read, not assumed. From 5, for
    // example, the loop paints 355 times to reach 360.
    const int start = AiDelegate::spinnerAngle();
    QVERIFY(start >= 1 && start <= 360);
    for (int i = start; i < 360; ++i)
        paintOnce();
    QCOMPARE(AiDelegate::spinnerAngle(), 360);
    paintOnce();
    QCOMPARE(AiDelegate::spinnerAngle(), 1);
    paintOnce();
    QCOMPARE(AiDelegate::spinnerAngle(), 2);
}

void TestAiChatList::hoverOpensSelectableEditor()
{
    AiDataItem* answer = add(AiDataItem::Answer, QStringLiteral("An answer still being written"));
    add(AiDataItem::Waiting, QStringLiteral("I'll think about it again..."));
    answer->finished = false;
    // An answer's text starts 12 pixels in and 9 down, so this point lies 8 and 3 pixels inside
    // it.
    const QPoint onAnswer = m_view->visualRect(m_model->index(0)).topLeft() + QPoint(20, 12);
    hover(onAnswer);
    QVERIFY(!openEditor());
    // The hover is recorded even though the unfinished answer opens no editor.
    QCOMPARE(m_delegate->mouseState(), 1);

    answer->finished = true;
    hover(onAnswer);
    auto* editor = qobject_cast<QPlainTextEdit*>(openEditor());
    QVERIFY(editor);
    QCOMPARE(m_view->currentIndex().row(), 0);
    // The editor is there for selecting text; being read-only, it cannot change the message.
    QVERIFY(editor->isReadOnly());
    QCOMPARE(editor->property("initName").toString(), QStringLiteral("AiTextEdit"));
    QCOMPARE(editor->objectName(), QStringLiteral("aiTextEdit"));
    QCOMPARE(editor->toPlainText(), answer->aiText);
    QCOMPARE(editor->focusPolicy(), Qt::NoFocus);
    // The editor lies exactly over the painted text, with 2 pixels more at the bottom.
    QCOMPARE(editor->geometry(),
             m_delegate->doContentRect(optionFor(m_model->index(0)), m_model->index(0)).adjusted(0, 0, 0, 2));
    // Input-method events never reach it.
    QInputMethodEvent im(QStringLiteral("x"), {});
    QVERIFY(m_delegate->eventFilter(editor, &im));

    // The waiting row never opens an editor and leaves the open one alone.
    hover(m_view->visualRect(m_model->index(1)).center());
    QCOMPARE(m_view->currentIndex().row(), 0);
}

// While text is selected, moving over another message must not close the editor, or a drag that
// leaves the bubble would lose the selection. The release drops the selection and the edit index,
// and only then can a hover move to the second row.
void TestAiChatList::selectionKeepsEditorUntilRelease()
{
    add(AiDataItem::Question, QStringLiteral("First question with some words"));
    add(AiDataItem::Answer, QStringLiteral("Second item"));
    hover(m_view->visualRect(m_model->index(0)).center());
    auto* editor = qobject_cast<QPlainTextEdit*>(openEditor());
    QVERIFY(editor);
    editor->selectAll();
    QCOMPARE(m_delegate->selectedText(), editor->toPlainText());

    const QPoint onSecond = m_view->visualRect(m_model->index(1)).topLeft() + QPoint(20, 12);
    hover(onSecond);
    QCOMPARE(m_view->currentIndex().row(), 0);
    QCOMPARE(m_delegate->editIndex().row(), 0);

    // Sent without a press before it: the release alone ends the selection.
    QTest::mouseRelease(m_view->viewport(), Qt::LeftButton, {}, onSecond);
    QVERIFY(m_delegate->selectedText().isEmpty());
    QVERIFY(!m_delegate->editIndex().isValid());
    hover(onSecond);
    QCOMPARE(m_view->currentIndex().row(), 1);
    QVERIFY(qobject_cast<QPlainTextEdit*>(openEditor()));
}

// Gives the delegate a kind it does not handle. It must then paint nothing, return an invalid
// size, and fall back to the whole row or to an empty rectangle.
void TestAiChatList::unknownKindDrawsNothing()
{
    add(AiDataItem::RoleType(7), QStringLiteral("odd"));
    const QModelIndex index = m_model->index(0);
    const QStyleOptionViewItem option = optionFor(index);
    QVERIFY(!m_delegate->sizeHint(option, index).isValid());
    QImage image(300, 80, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::white);
    // Shares its pixels with `image` until painting starts; QImage then detaches, so this copy
    // stays white.
    const QImage before = image;
    {
        // The inner scope ends the painter before the image is compared.
        QPainter painter(&image);
        m_delegate->paint(&painter, option, index);
    }
    QCOMPARE(image, before);
    // Must come before the call that warns; the test also fails if the expected warning never
    // arrives.
    QTest::ignoreMessage(QtWarningMsg, "error doTextRect");
    QCOMPARE(m_delegate->doTextRect(option, index), option.rect);
    QTest::ignoreMessage(QtWarningMsg, "error doDateRect");
    QCOMPARE(m_delegate->doDateRect(option.rect, index), option.rect);
    // An empty rectangle contains no point, so no press can land on a copy button here.
    QVERIFY(m_delegate->doCopyRect(option.rect, index).isEmpty());
}

// Creates the QApplication that widgets need, then runs the private slots in the order of their
// declaration.
QTEST_MAIN(TestAiChatList)
#include "tst_aichatlist.moc"
