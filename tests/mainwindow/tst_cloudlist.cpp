#include "../widgets/WidgetTestUtil.h"

#include "mainwindow/CloudListView.h"

#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QtTest>

namespace {

CloudFilePropInfo row(const QString& id, const QString& name, int kind = 0, int secondsAgo = 0, bool pinned = false)
{
    CloudFilePropInfo info;
    info.kind = kind;
    info.fileId = id;
    info.fileName = name;
    info.fileDir = QStringLiteral("/");
    info.createdTime = QDateTime(QDate(2026, 12, 1), QTime(12, 0)).addSecs(-secondsAgo);
    info.updatedTime = info.createdTime;
    info.openedTime = info.createdTime;
    info.pinned = pinned;
    return info;
}

QStringList names(const QAbstractItemModel* model)
{
    QStringList shown;
    for (int r = 0; r < model->rowCount(); ++r)
        shown << model->index(r, 0).data(Qt::UserRole).value<CloudFilePropInfo>().fileName;
    return shown;
}

QStringList names(const QList<CloudFilePropInfo>& rows)
{
    QStringList shown;
    for (const CloudFilePropInfo& info : rows)
        shown << info.fileName;
    return shown;
}

} // namespace

class TstCloudList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { WidgetTestUtil::applyStyleSheet(); }
    void init() { CloudListModel::shared()->clear(); }

    // A folder of many files shows its scroll bar, and End, Home, Page Down and the bar move
    // through it: the last row can be reached from the keyboard and the mouse.
    void aLongListScrollsWithItsBarAndKeys()
    {
        QList<CloudFilePropInfo> rows;
        for (int i = 0; i < 20000; ++i)
            rows << row(QStringLiteral("f%1").arg(i), QStringLiteral("file %1.pdf").arg(i), 0, i);
        CloudListView view;
        view.cloudModel()->setItems(rows);
        view.resize(800, 480);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        QScrollBar* bar = view.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QVERIFY(bar->isVisible());
        QVERIFY(bar->width() > 0);
        const QString last = QStringLiteral("file 19999.pdf");
        const auto current = [&view] {
            return view.currentIndex().data(Qt::UserRole).value<CloudFilePropInfo>().fileName;
        };
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(current(), last);
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
        QTest::keyClick(&view, Qt::Key_Home);
        QCOMPARE(current(), QStringLiteral("file 0.pdf"));
        QCOMPARE(bar->value(), 0);
        // Page by page: the chosen row stays in view, and the view follows it.
        QTest::keyClick(&view, Qt::Key_PageDown);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(view.currentIndex().row() > view.viewport()->height() / 64);
        QVERIFY(view.viewport()->rect().contains(view.visualRect(view.currentIndex())));
        QVERIFY(bar->value() > 0);
        // The bar dragged to its end shows the last row.
        bar->setValue(bar->maximum());
        QCOMPARE(view.indexAt(view.viewport()->rect().bottomLeft() + QPoint(10, -10))
                     .data(Qt::UserRole)
                     .value<CloudFilePropInfo>()
                     .fileName,
                 last);
    }

    // Two start pages show the same rows: a listing through one is what the other shows.
    void everyViewShowsTheSharedRows()
    {
        CloudListView first;
        CloudListView second;
        QCOMPARE(first.cloudModel(), second.cloudModel());
        first.cloudModel()->setItems({row("d1", "Reports", 1), row("f1", "a.pdf")});
        QCOMPARE(names(second.model()), (QStringList{"Reports", "a.pdf"}));
        second.setItem(1, row("f1", "b.pdf"));
        QCOMPARE(names(first.model()), (QStringList{"Reports", "b.pdf"}));
        // A view going away leaves the rows to the others.
        delete new CloudListView;
        QCOMPARE(second.model()->rowCount(), 2);
    }

    void sortPutsFoldersThenPinnedThenNewerFirst()
    {
        CloudListView view;
        view.cloudModel()->setItems({row("f1", "old.pdf", 0, 300), row("d1", "older dir", 1, 600),
                                     row("f2", "same time file.pdf", 0, 0), row("f3", "pinned.pdf", 0, 900, true),
                                     row("d2", "same time dir", 1, 0), row("f4", "new.pdf", 0, -60)});
        view.cloudModel()->sortCloudList();
        QCOMPARE(names(view.model()), (QStringList{"same time dir", "older dir", "pinned.pdf", "new.pdf",
                                                   "same time file.pdf", "old.pdf"}));
    }

    // A search narrows the rows by name, case-sensitive; clearing it brings the folder back.
    void searchKeepsTheFolderAside()
    {
        CloudListView view;
        CloudListView other;
        view.cloudModel()->setItems({row("d1", "Plans", 1), row("f1", "plan.pdf"), row("f2", "PLAN.pdf"),
                                     row("f3", "notes.pdf")});
        view.setSearchText("plan");
        QVERIFY(view.isFiltering());
        QCOMPARE(names(view.model()), (QStringList{"plan.pdf"}));
        QCOMPARE(names(view.savedRows()), (QStringList{"Plans", "plan.pdf", "PLAN.pdf", "notes.pdf"}));
        view.setSearchText("PLAN");
        QCOMPARE(names(view.model()), (QStringList{"PLAN.pdf"}));
        view.setSearchText("xyz");
        QCOMPARE(view.model()->rowCount(), 0);
        view.setSearchText(QString());
        QVERIFY(!view.isFiltering());
        QCOMPARE(names(other.model()), (QStringList{"Plans", "plan.pdf", "PLAN.pdf", "notes.pdf"}));
    }

    // While filtering, the page keeps the full rows in step: a new listing, a new folder, a removal.
    void savedRowsFollowListingsWhileFiltering()
    {
        CloudListView view;
        view.cloudModel()->setItems({row("f1", "plan.pdf"), row("f2", "notes.pdf")});
        // Outside a search the two operations leave the saved rows alone.
        view.addToSavedRows(row("d9", "ignored", 1));
        view.syncSavedRows();
        QVERIFY(view.savedRows().isEmpty());

        view.setSearchText("plan");
        view.cloudModel()->setItems({row("f3", "plan 2.pdf"), row("f4", "budget.pdf"), row("f5", "plan 3.pdf")});
        view.syncSavedRows();
        view.setSearchText("plan");
        QCOMPARE(names(view.model()), (QStringList{"plan 2.pdf", "plan 3.pdf"}));

        const CloudFilePropInfo made = row("d1", "My Folder", 1);
        view.cloudModel()->appendItem(made);
        view.addToSavedRows(made);
        view.removeRow(0);
        view.removeItem(row("f3", "renamed meanwhile.pdf"));
        CloudFilePropInfo local;
        local.localPath = QStringLiteral("/tmp/x.pdf");
        view.removeItem(local); // no row of that path: nothing goes
        view.setSearchText(QString());
        QCOMPARE(names(view.model()), (QStringList{"budget.pdf", "plan 3.pdf", "My Folder"}));
    }

    // The delegate's presses come out as the view's signals; Enter neither opens nor edits.
    void rowActionsLeaveAsSignals()
    {
        CloudListView view;
        view.resize(900, 400);
        view.cloudModel()->setItems({row("d1", "Reports", 1), row("f1", "a.pdf")});
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        QSignalSpy into(&view, &CloudListView::intoSubDir);
        QSignalSpy open(&view, &CloudListView::openFile);
        QSignalSpy option(&view, &CloudListView::optionItem);
        const QPoint folder = view.visualRect(view.model()->index(0, 0)).center();
        const QPoint file = view.visualRect(view.model()->index(1, 0)).center();
        // A double click comes after the first press and release of the same button.
        const auto doubleClick = [&view](const QPoint& at) {
            QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, at);
            QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, at);
            QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, at);
        };
        doubleClick(folder);
        QTRY_COMPARE(into.size(), 1);
        QCOMPARE(into.first().at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("d1"));
        doubleClick(file);
        QTRY_COMPARE(open.size(), 1);
        QCOMPARE(open.first().at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("f1"));
        QTest::mousePress(view.viewport(), Qt::RightButton, {}, file);
        QTRY_COMPARE(option.size(), 1);
        QCOMPARE(option.first().at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("f1"));

        // Return opens the chosen row, as a double click does, and never starts its rename.
        view.setCurrentIndex(view.model()->index(1, 0));
        QTest::keyClick(&view, Qt::Key_Return);
        QTRY_COMPARE(open.size(), 2);
        QTest::keyClick(&view, Qt::Key_Enter, Qt::KeypadModifier);
        QTRY_COMPARE(open.size(), 3);
        QCOMPARE(open.last().at(0).value<CloudFilePropInfo>().fileId, QStringLiteral("f1"));
        QVERIFY(!view.viewport()->findChild<QLineEdit*>());
    }
};

QTEST_MAIN(TstCloudList)
#include "tst_cloudlist.moc"
