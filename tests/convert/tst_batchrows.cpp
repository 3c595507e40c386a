// The batch list's rows as the user meets them: files added through the split button's menu,
// what each row shows, the page range typed into its fields, and the status column and row
// buttons after a run.

#include "ControllerFixture.h"
#include "TestPdf.h"
#include "UrlCatcher.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "widgets/BaseDialog.h"
#include "widgets/DialogMgr.h"
#include "widgets/TextDialogWidget.h"

#include <ravelith/Ravelith.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDesktopServices>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

namespace {

QString writePages(const QString& path, int pages)
{
    TestPdf pdf;
    for (int i = 0; i < pages; ++i)
        pdf.addPage().addText(72, 720, 12, QStringLiteral("Row page %1").arg(i + 1));
    return pdf.write(path) ? path : QString();
}

template <typename T> T* child(QWidget* parent, const char* name)
{
    return parent->findChild<T*>(QLatin1String(name));
}

// Picks the menu entry with the given text once the split button's menu is up.
void pickFromMenu(const QString& text)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, text] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu)
            return;
        timer->deleteLater();
        timer->stop();
        for (QAction* action : menu->actions())
            if (action->text() == text)
                QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(action).center());
    });
    timer->start(20);
}

// Answers the folder picker with the folder, typed into its name field.
void answerFolderPicker(const QString& folder)
{
    auto* timer = new QTimer;
    QObject::connect(timer, &QTimer::timeout, [timer, folder] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible())
            return;
        timer->deleteLater();
        timer->stop();
        dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->setText(folder);
        static_cast<QDialog*>(dialog)->accept();
    });
    timer->start(20);
}

// Pictures of the dialog, when a folder for them is given.
void snap(QWidget* widget, const QString& name)
{
    const QString folder = qEnvironmentVariable("ORV_CONVERT_SHOTS");
    if (!folder.isEmpty())
        widget->grab().save(folder + QStringLiteral("/batchrows-") + name + QStringLiteral(".png"));
}

bool fileManagerOnBus()
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    return bus.isConnected() && bus.interface() &&
           bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.FileManager1"));
}

} // namespace

class TstBatchRows : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    UrlCatcher m_urls;
    QString m_long;

    // Adds the folder's PDF files through "Add Folder" of the split button's menu.
    static void addFolder(BatchConvert& batch, const QString& folder)
    {
        pickFromMenu(QStringLiteral("Add Folder"));
        answerFolderPicker(folder);
        QTest::mouseClick(child<QPushButton>(&batch, "ConvOption"), Qt::LeftButton);
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        QDesktopServices::setUrlHandler("file", &m_urls, "open");
        QVERIFY(QDir(m_dir.path()).mkpath("in/deeper"));
        QVERIFY(QDir(m_dir.path()).mkpath("empty/sub"));
        QVERIFY(!writePages(m_dir.filePath("in/five.pdf"), 5).isEmpty());
        m_long = QStringLiteral("a quarterly report of the northern region with every appendix and table.v2");
        QVERIFY(!writePages(m_dir.filePath("in/deeper/" + m_long + ".pdf"), 2).isEmpty());
        QProcess qpdf;
        qpdf.start("qpdf", {"--encrypt", "secret", "owner", "256", "--", m_dir.filePath("in/five.pdf"),
                            m_dir.filePath("in/locked.pdf")});
        QVERIFY(qpdf.waitForFinished(60000) && qpdf.exitCode() == 0);
        QFile other(m_dir.filePath("empty/sub/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
    }

    void cleanup() { DialogMgr::setAnswerer({}); }

    // The empty list's hint; Add Folder searches sub-folders; each row shows its number, its
    // name without the suffix (a long one shortened in the middle), its count and its range.
    void rowsShowTheirFiles()
    {
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        batch.resize(800, 500);
        batch.show();
        auto* stack = child<QStackedWidget>(&batch, "ConvertStackedWidget");
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page"));
        QCOMPARE(child<QLabel>(&batch, "label_2")->text(), QStringLiteral("Drag and drop to add files"));
        snap(&batch, QStringLiteral("empty"));

        // A folder without PDF files says so and adds nothing.
        QString warning;
        DialogMgr::setAnswerer([&](AbsDialogWidget* content) {
            if (auto* text = content->findChild<TextDialogWidget*>(); text && text->textLabel())
                warning = text->textLabel()->text();
            else if (auto* self = qobject_cast<TextDialogWidget*>(content))
                warning = self->textLabel()->text();
            return 0;
        });
        addFolder(batch, m_dir.filePath("empty"));
        QTRY_COMPARE(warning, QStringLiteral("There are no PDF files to choose from in the folder, please reselect."));
        QVERIFY(batch.items().isEmpty());

        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        addFolder(batch, m_dir.filePath("in"));
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        QCOMPARE(stack->currentWidget()->objectName(), QStringLiteral("page_2"));
        snap(&batch, QStringLiteral("rows"));
        QList<ConvertItem*> rows = batch.items();
        QCOMPARE(rows.size(), 3);
        std::sort(rows.begin(), rows.end(), [](ConvertItem* a, ConvertItem* b) { return a->row() < b->row(); });
        QHash<QString, ConvertItem*> byName;
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(child<QLabel>(rows[i], "noLab")->text(), QString::number(i + 1));
            byName.insert(QFileInfo(rows[i]->filePath()).fileName(), rows[i]);
        }

        ConvertItem* five = byName.value("five.pdf");
        QVERIFY(five);
        QCOMPARE(child<QLabel>(five, "nameLab")->text(), QStringLiteral("five"));
        QCOMPARE(child<QLabel>(five, "totalLab")->text(), QStringLiteral("5"));
        QCOMPARE(child<QLineEdit>(five, "begin")->text(), QStringLiteral("1"));
        QCOMPARE(child<QLineEdit>(five, "end")->text(), QStringLiteral("5"));
        QVERIFY(!child<QPushButton>(five, "ConvStUnlock")->isVisible());
        QVERIFY(child<QPushButton>(five, "ConvertClose")->isVisible());
        QVERIFY(!child<QPushButton>(five, "ConvertRestart")->isVisible());

        ConvertItem* longRow = byName.value(m_long + ".pdf");
        QVERIFY(longRow);
        auto* name = child<QLabel>(longRow, "nameLab");
        QVERIFY(name->text().contains(QChar(0x2026)));
        QVERIFY(name->text().startsWith("a quarterly"));
        QVERIFY(name->text().endsWith("table.v2")); // only the last suffix goes
        QVERIFY(name->fontMetrics().horizontalAdvance(name->text()) <= name->width());

        // Needs a password: Unlock, no count, empty range.
        ConvertItem* locked = byName.value("locked.pdf");
        QVERIFY(locked);
        QVERIFY(child<QPushButton>(locked, "ConvStUnlock")->isVisible());
        QCOMPARE(child<QLabel>(locked, "totalLab")->text(), QStringLiteral("-"));
        QVERIFY(child<QLineEdit>(locked, "begin")->text().isEmpty());
        QVERIFY(child<QLineEdit>(locked, "end")->text().isEmpty());
    }

    // Keys in the range fields: no page 0 or page past the end, an empty field while typing,
    // and a finished field pulls the other one along. The run converts the typed pages.
    void typedRangeIsConverted()
    {
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        batch.show();
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({m_dir.filePath("in/five.pdf")}, 11);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        ConvertItem* row = batch.items().first();
        auto* begin = child<QLineEdit>(row, "begin");
        auto* end = child<QLineEdit>(row, "end");

        struct Typed {
            QLineEdit* field;
            const char* keys;
            const char* shown;
        };
        const Typed cases[] = {
            {begin, "0", ""}, // no page 0
            {end, "9", ""},   // past the last page
            {end, "12", "1"}, // the 2 would make 12
            {begin, "5", "5"},
        };
        for (const Typed& c : cases) {
            QTest::mouseClick(c.field, Qt::LeftButton);
            c.field->selectAll();
            QTest::keyClick(c.field, Qt::Key_Backspace);
            QCOMPARE(c.field->text(), QString()); // empty while typing
            QTest::keyClicks(c.field, QLatin1String(c.keys));
            QCOMPARE(c.field->text(), QLatin1String(c.shown));
        }
        QCOMPARE(row->endPage(), 1);
        // "begin" 5 finished with end 1: the end follows to 5.
        QTest::keyClick(begin, Qt::Key_Return);
        QCOMPARE(end->text(), QStringLiteral("5"));
        // "end" 3 finished with begin 5: the begin follows to 3.
        QTest::mouseClick(end, Qt::LeftButton);
        end->selectAll();
        QTest::keyClicks(end, "3");
        QTest::keyClick(end, Qt::Key_Return);
        QCOMPARE(begin->text(), QStringLiteral("3"));
        QCOMPARE(row->startPage(), 3);
        QCOMPARE(row->endPage(), 3);

        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        QTest::mouseClick(batch.bottomBar()->convertButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QFile text(out.filePath("five.txt"));
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray content = text.readAll();
        QVERIFY(content.contains("Row page 3"));
        QVERIFY(!content.contains("Row page 2") && !content.contains("Row page 4"));
    }

    // The status column and the row buttons after a run that worked and one that failed;
    // Open File Directory shows the input before a run and the output after it.
    void statusAfterTheRun()
    {
        if (fileManagerOnBus())
            QSKIP("a file manager answers on the session bus; the folder cannot be caught");
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        QTemporaryDir out;
        batch.setCustomOutputDir(out.path());
        batch.show();
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        batch.addFiles({m_dir.filePath("in/five.pdf")}, 11);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        ConvertItem* row = batch.items().first();
        auto* tips = child<QLabel>(row, "ConvStTips");
        QVERIFY(!tips->isVisible());

        m_urls.opened.clear();
        QTest::mouseClick(child<QPushButton>(row, "ConvertExplorer"), Qt::LeftButton);
        QCOMPARE(m_urls.opened, QList<QUrl>{QUrl::fromLocalFile(m_dir.filePath("in"))});

        QSignalSpy finished(&batch, &BatchConvert::runFinished);
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        m_urls.opened.clear();
        QTest::mouseClick(batch.bottomBar()->convertButton, Qt::LeftButton);
        // The click starts the row at once: while it converts it cannot be removed or edited.
        QCOMPARE(row->state(), int(ConvertItem::Converting));
        QVERIFY(child<QProgressBar>(row, "ConvStProgress")->isVisible());
        QVERIFY(!child<QPushButton>(row, "ConvertClose")->isVisible());
        QVERIFY(!child<QWidget>(row, "pageRange")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QCOMPARE(row->state(), int(ConvertItem::Success));
        QVERIFY(tips->isVisible() && !tips->pixmap().isNull());
        const QImage success = tips->pixmap().toImage();
        QVERIFY(child<QPushButton>(row, "ConvertClose")->isVisible());
        QVERIFY(!child<QPushButton>(row, "ConvertRestart")->isVisible());
        m_urls.opened.clear();
        QTest::mouseClick(child<QPushButton>(row, "ConvertExplorer"), Qt::LeftButton);
        QCOMPARE(m_urls.opened, QList<QUrl>{QUrl::fromLocalFile(QDir(out.path()).absolutePath())});

        // An output folder that cannot be made fails the row: the fail icon and Restart.
        QFile blocker(out.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        batch.setCustomOutputDir(out.filePath("blocked/inner"));
        QTest::mouseClick(batch.bottomBar()->convertButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(finished.size() == 2, 60000);
        QCOMPARE(row->state(), int(ConvertItem::Failed));
        QVERIFY(tips->isVisible() && tips->pixmap().toImage() != success);
        QVERIFY(child<QPushButton>(row, "ConvertRestart")->isVisible());
        QVERIFY(child<QPushButton>(row, "ConvertClose")->isVisible());
        snap(&batch, QStringLiteral("failed"));
        QVERIFY(child<QWidget>(row, "pageRange")->isEnabled());

        // Remove takes the row away and the empty hint comes back.
        QTest::mouseClick(child<QPushButton>(row, "ConvertClose"), Qt::LeftButton);
        QTRY_VERIFY(batch.items().isEmpty());
        QCOMPARE(child<QStackedWidget>(&batch, "ConvertStackedWidget")->currentWidget()->objectName(),
                 QStringLiteral("page"));
    }

    // "Add Opened Files" adds the documents open in the program.
    void addOpenedFiles()
    {
        const QString path = m_dir.filePath("in/five.pdf");
        QSharedPointer<DocBusinessController> document = fixtures::openController(path);
        QVERIFY(document);
        ConvertBusinessController controller;
        controller.addOpenDocument(document);
        BatchConvert batch(&controller);
        batch.show();
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        pickFromMenu(QStringLiteral("Add Opened Files"));
        QTest::mouseClick(child<QPushButton>(&batch, "ConvOption"), Qt::LeftButton);
        QTRY_COMPARE(batch.items().size(), 1);
        QCOMPARE(batch.items().first()->filePath(), path);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        controller.removeOpenDocument(document);
    }

    // Dropped files: only existing PDF files make rows; an empty list lights up under the drag.
    void dropAddsPdfFiles()
    {
        ConvertBusinessController controller;
        BatchConvert batch(&controller);
        batch.show();
        auto* stack = child<QStackedWidget>(&batch, "ConvertStackedWidget");
        const QString normal = stack->styleSheet();
        QSignalSpy checked(&batch, &BatchConvert::rowsChecked);
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(m_dir.filePath("in/five.pdf")),
                      QUrl::fromLocalFile(m_dir.filePath("empty/sub/notes.txt")),
                      QUrl::fromLocalFile(m_dir.filePath("in")),
                      QUrl::fromLocalFile(m_dir.filePath("in/gone.pdf"))});
        const QPoint at = batch.rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&batch, &enter);
        QVERIFY(enter.isAccepted());
        QVERIFY(stack->styleSheet().contains("dashed"));
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&batch, &drop);
        QCOMPARE(stack->styleSheet(), normal);
        QCOMPARE(batch.items().size(), 1);
        QCOMPARE(batch.items().first()->filePath(), m_dir.filePath("in/five.pdf"));
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        // A drag over rows does not light up.
        QDragEnterEvent again(at, Qt::CopyAction, &data, Qt::LeftButton, {});
        QApplication::sendEvent(&batch, &again);
        QCOMPARE(stack->styleSheet(), normal);
    }

    // The dialog as the program shows it: its fixed size and form, the bar with the format and
    // the Convert button under the content inside the frame, and a run started from there.
    void framedDialogForm()
    {
        ConvertBusinessController controller;
        auto batch = QSharedPointer<BatchConvert>::create(&controller);
        QTemporaryDir out;
        batch->setCustomOutputDir(out.path());
        DialogMgr::show(batch, DialogMgr::BtnClose);
        BaseDialog* frame = DialogMgr::frameOf(batch->dialogId());
        QVERIFY(frame);
        QVERIFY(QTest::qWaitForWindowExposed(frame));
        QCOMPARE(batch->size(), QSize(770, 416));
        QCOMPARE(batch->minimumSize(), batch->maximumSize());
        QCOMPARE(frame->windowTitle(), QStringLiteral("Convert"));
        auto* outer = qobject_cast<QVBoxLayout*>(batch->layout());
        QVERIFY(outer);
        QCOMPARE(outer->objectName(), QStringLiteral("verticalLayout_3"));
        QCOMPARE(outer->contentsMargins(), QMargins(24, 22, 24, 20));
        QCOMPARE(outer->spacing(), 0);
        auto* mission = child<QWidget>(batch.data(), "ConvertMission");
        QVERIFY(mission);
        QCOMPARE(mission->layout()->objectName(), QStringLiteral("verticalLayout_2"));
        QCOMPARE(mission->layout()->spacing(), 12);
        QCOMPARE(mission->layout()->contentsMargins(), QMargins());
        auto* clear = child<QPushButton>(mission, "ClearConvBtn");
        QVERIFY(clear);
        QCOMPARE(clear->size(), QSize(82, 24));
        QCOMPARE(clear->text(), QStringLiteral("Clear All"));
        // The add button, 12 pixels, then Clear All, on the row's left.
        auto* add = child<QWidget>(mission, "addConvFileBtn");
        QCOMPARE(clear->x() - (add->x() + add->width()), 12);
        QCOMPARE(add->mapTo(batch.data(), QPoint()), QPoint(24, 22));
        auto* stack = child<QStackedWidget>(mission, "ConvertStackedWidget");
        QCOMPARE(stack->mapTo(batch.data(), QPoint()).y(), 22 + 24 + 12);
        QCOMPARE(stack->mapTo(batch.data(), QPoint(0, stack->height())).y() + 20, batch->height());

        // The bar sits under the content inside the frame, whole and visible.
        BatchBottom* bar = batch->bottomBar();
        QCOMPARE(bar->window(), frame);
        QVERIFY(bar->isVisible());
        const QRect content(batch->mapTo(frame, QPoint()), batch->size());
        const QRect bottom(bar->mapTo(frame, QPoint()), bar->size());
        QVERIFY2(bottom.top() >= content.bottom() && frame->rect().contains(bottom),
                 qPrintable(QStringLiteral("content %1,%2 %3x%4; bar %5,%6 %7x%8")
                                .arg(content.x())
                                .arg(content.y())
                                .arg(content.width())
                                .arg(content.height())
                                .arg(bottom.x())
                                .arg(bottom.y())
                                .arg(bottom.width())
                                .arg(bottom.height())));
        snap(frame, QStringLiteral("framed"));

        // A row converted by the bar's Convert button of the frame.
        QSignalSpy checked(batch.data(), &BatchConvert::rowsChecked);
        batch->addFiles({m_dir.filePath("in/five.pdf")}, 11);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 20000);
        snap(frame, QStringLiteral("framed-row"));
        QSignalSpy finished(batch.data(), &BatchConvert::runFinished);
        DialogMgr::setAnswerer([](AbsDialogWidget*) { return 0; });
        QVERIFY(bar->convertButton->isVisible() && bar->convertButton->isEnabled());
        QTest::mouseClick(bar->convertButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 60000);
        QVERIFY(QFile::exists(out.filePath("five.txt")));
        DialogMgr::closeWidget(batch);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler("file");
        OVD_UnInit();
    }
};

QTEST_MAIN(TstBatchRows)
#include "tst_batchrows.moc"
