/*
 * Drives UndoCommand and SnapShotCommand through a real QUndoStack and checks what reaches the
 * other side. Small recorders stand in for the document: one command logs its calls, and one view
 * keeps the states it is told to restore. The stack owns the commands pushed to it, while the
 * commands only point at the recorders, so each test declares its recorder before the stack and
 * thereby destroys it after.
 */
#include "app/SnapShotCommand.h"
#include "app/UndoCommand.h"
#include "app/ViewStateTarget.h"

#include <ravelith/Ravelith.h>

#include <QDir>
#include <QTemporaryDir>
#include <QUndoStack>
#include <QtTest>

namespace {

// Logs its calls into a list owned by the test.
class CountingCommand final : public UndoCommand {
public:
    CountingCommand(bool executeOnPush, QStringList* log) : UndoCommand(executeOnPush), m_log(log) {}

protected:
    void onRedo() override { *m_log << "redo"; }
    void onUndo() override { *m_log << "undo"; }

private:
    QStringList* m_log;
};

class RecordingView final : public ViewStateTarget {
public:
    void restoreViewState(const ViewState& state) override { restored << state; }
    QList<ViewState> restored;
};

} // namespace

class TestUndoCommand final : public QObject {
    Q_OBJECT

private slots:
    void pushRunsTheChangeOnlyWhenAsked_data();
    void pushRunsTheChangeOnlyWhenAsked();
    void snapshotRestoresBeforeAndAfter();
    void droppedCommandsAreDeleted();
};

void TestUndoCommand::pushRunsTheChangeOnlyWhenAsked_data()
{
    QTest::addColumn<bool>("executeOnPush");
    QTest::addColumn<QStringList>("afterPush");
    QTest::newRow("change already made") << false << QStringList{};
    QTest::newRow("push makes the change") << true << QStringList{"redo"};
}

// QUndoStack::push calls redo itself. With the flag off that first call must not reach onRedo,
// while a later redo must, so both rows end in the same undo, redo, undo.
void TestUndoCommand::pushRunsTheChangeOnlyWhenAsked()
{
    QFETCH(bool, executeOnPush);
    QFETCH(QStringList, afterPush);
    QStringList log;
    QUndoStack stack;
    stack.push(new CountingCommand(executeOnPush, &log));
    QCOMPARE(log, afterPush);
    stack.undo();
    stack.redo();
    stack.undo();
    QCOMPARE(log, afterPush + QStringList({"undo", "redo", "undo"}));
}

void TestUndoCommand::snapshotRestoresBeforeAndAfter()
{
    QTemporaryDir logDir;
    // Set before any command runs, so that the log lines end up in this folder.
    OVD_SetLogPath(logDir.path().toUtf8().constData());
    RecordingView view;
    const ViewState before{2, 1.0, 1, 3, QRectF(0, 100, 800, 600)};
    const ViewState after{7, 1.5, 1, 4, QRectF(0, 5200, 800, 600)};
    QUndoStack stack;
    // The state after the change comes first, then the one before it.
    stack.push(new SnapShotCommand(&view, after, before));
    QVERIFY(view.restored.isEmpty());
    stack.undo();
    stack.redo();
    stack.undo();
    QCOMPARE(view.restored, QList<ViewState>({before, after, before}));

    const QStringList logs = QDir(logDir.path()).entryList({"Ravelith-*.log"});
    QCOMPARE(logs.size(), 1);
    QFile log(logDir.filePath(logs.first()));
    QVERIFY(log.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(log.readAll());
    OVD_SetLogPath("");
    // Two undos and one redo, as driven above: the push itself leaves no redo line.
    QCOMPARE(text.count(QRegularExpression("SnapShotCommand::onUndo:\\d+ called")), 2);
    QCOMPARE(text.count(QRegularExpression("SnapShotCommand::onRedo:\\d+ called")), 1);
}

void TestUndoCommand::droppedCommandsAreDeleted()
{
    RecordingView view;
    QUndoStack stack;
    // Qt accepts a limit only while the stack is empty. The 21st push goes over it and deletes the
    // oldest command, which the QPointer shows by turning null.
    stack.setUndoLimit(20);
    QPointer<UndoCommand> first = new SnapShotCommand(&view, {}, {});
    stack.push(first.data());
    for (int i = 0; i < 20; ++i)
        stack.push(new SnapShotCommand(&view, {}, {}));
    QVERIFY(first.isNull());
}

QTEST_GUILESS_MAIN(TestUndoCommand)
#include "tst_undocommand.moc"
