// Text boxes through the real view: placing one in comment mode, typing and styling in it,
// undo and redo, and what the saved file holds.
#include "AnnotFixtures.h"

#include "annot/TextBoxCommands.h"
#include "annot/TextBoxItem.h"
#include "annot/TextStyleWidget.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"

#include <QComboBox>
#include <QJsonArray>
#include <QGraphicsSceneMouseEvent>
#include <QGraphicsProxyWidget>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QToolButton>

using namespace annottest;

namespace {

QString qpdfString(const QJsonValue& v)
{
    const QString s = v.toString();
    return s.startsWith("u:") ? s.mid(2) : s;
}

} // namespace

class TstTextBox : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString path(const QString& name) const { return m_dir.filePath(name); }

    static QString boxText(TextBoxItem* item)
    {
        QMutexLocker locker(&Framework::instance()->engineMutex());
        IParagraph* p = item->paragraph();
        return p ? QString::fromStdU16String(p->text(-1, -1)) : QStringLiteral("<none>");
    }
    static bool boldAt(TextBoxItem* item, int index)
    {
        QMutexLocker locker(&Framework::instance()->engineMutex());
        return item->paragraph() && item->paragraph()->isBoldAt(index);
    }

    // A text box placed by a click in comment mode, as the user does.
    TextBoxItem* placeBox(const OpenTab& open, const QPointF& pdf)
    {
        DocumentView* view = open.view();
        open.controller()->modes().switchMode(ModeType::Comment, 5);
        if (commentMode(open)->armedAnnotType() != 5)
            return nullptr;
        const int before = open.controller()->undoStack()->count();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, viewportPoint(view, 0, pdf));
        if (!QTest::qWaitFor([&] { return open.controller()->undoStack()->count() == before + 1; }, 10000))
            return nullptr;
        const auto records = recordsOf(open.controller(), 0, view->pageItemAt(0)->boundingRect());
        for (const auto& record : records)
            if (record->kind == 5)
                return qobject_cast<TextBoxItem*>(view->pageItemAt(0)->annotItem(record->handle));
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        appConfig* preferences = PDFClientConfig::instance()->preferences;
        PreferParam prefs = preferences->preferParam();
        prefs.Restore = false;
        preferences->setPreferParam(prefs);
        QVERIFY(writeBytes(path("text.pdf"), textPages()));
    }

    // Draw a box, type "Hello", bold two characters from the panel, undo to empty and back, save.
    void typeStyleUndoSave()
    {
        auto open = openTab(path("text.pdf"), QSize(900, 1100));
        QVERIFY(open);
        open->view()->motion()->setScale(1.0, false);
        TextBoxItem* item = placeBox(*open, {150, 400});
        QVERIFY(item);
        QCOMPARE(boxText(item), QString());
        QVERIFY(!item->isEditing());
        QUndoStack* stack = open->controller()->undoStack().data();
        const int created = stack->count();

        // A double-click inside turns the box into an editor.
        QWidget* viewport = open->view()->viewport();
        const QPoint inside = open->view()->mapFromScene(item->mapToScene(QPointF(item->margin() + 10, item->margin() + 10)));
        // The double-click goes to the item through its scene.
        QGraphicsSceneMouseEvent click(QEvent::GraphicsSceneMouseDoubleClick);
        click.setPos(QPointF(item->margin() + 10, item->margin() + 10));
        click.setScenePos(item->mapToScene(click.pos()));
        click.setScreenPos(viewport->mapToGlobal(inside));
        click.setButton(Qt::LeftButton);
        click.setButtons(Qt::LeftButton);
        item->scene()->sendEvent(item, &click);
        QTRY_VERIFY(item->isEditing());
        QCOMPARE(item->caretPosition(), 0);

        QTest::keyClicks(viewport, "Hello");
        QTRY_COMPARE(boxText(item), QString("Hello"));
        QCOMPARE(stack->count(), created + 5);
        QCOMPARE(item->caretPosition(), 5);
        QVERIFY(item->highlighted().isEmpty());

        // Shift+Left twice: the last two characters, highlighted; then Bold on the panel.
        QTest::keyClick(viewport, Qt::Key_Left, Qt::ShiftModifier);
        QTest::keyClick(viewport, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(item->movingEnd(), 3);
        QVERIFY(!item->highlighted().isEmpty());
        auto* bold = item->stylePanel()->findChild<QToolButton*>("bold");
        QVERIFY(bold);
        bold->click();
        QCOMPARE(stack->count(), created + 6);
        QVERIFY(boldAt(item, 3) && boldAt(item, 4) && !boldAt(item, 2));

        // Typing at the end appends there, in the panel's format.
        QTest::keyClick(viewport, Qt::Key_Right);
        QTest::keyClick(viewport, Qt::Key_Right);
        QCOMPARE(item->caretPosition(), 5);
        QTest::keyClicks(viewport, "!");
        QTRY_COMPARE(boxText(item), QString("Hello!"));
        QTest::keyClick(viewport, Qt::Key_Backspace);
        QTRY_COMPARE(boxText(item), QString("Hello"));

        // A picture of the box being edited, when asked for (looked at by a person, not compared).
        if (const QByteArray shot = qgetenv("ORV_TEXTBOX_SHOT"); !shot.isEmpty()) {
            QTest::keyClick(viewport, Qt::Key_Left, Qt::ShiftModifier);
            QTest::qWait(600);
            open->view()->window()->grab().save(QString::fromLocal8Bit(shot));
        }

        // Escape ends the editing; the text stays.
        QTest::keyClick(viewport, Qt::Key_Escape);
        QVERIFY(!item->isEditing());

        // Undo back to the empty box, and redo forward again.
        const int typed = stack->count();
        for (int i = typed; i > created; --i)
            stack->undo();
        QCOMPARE(boxText(item), QString());
        for (int i = created; i < typed; ++i)
            stack->redo();
        QCOMPARE(boxText(item), QString("Hello"));
        QVERIFY(boldAt(item, 4) && !boldAt(item, 1));

        const QString out = path("boxed.pdf");
        QVERIFY(saveAs(*open, out));
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));
        const QJsonObject objects = pdftools::qpdfObjects(out);
        const QJsonObject dict = pdftools::objectDict(objects, QString("%1 0 R").arg(item->annotData()->handle));
        QCOMPARE(qpdfString(dict.value("/Contents")), QString("Hello"));
        QVERIFY2(qpdfString(dict.value("/RC")).contains("font-weight:bold"), qPrintable(qpdfString(dict.value("/RC"))));
        QVERIFY(!dict.value("/AP").toObject().value("/N").toString().isEmpty());
        QVERIFY(pdftools::pdftotextPage(out, 0).contains("Hello"));
    }

    // Colour and size travel through the saved rich text: the file draws the words inside the box
    // and a reopened document rebuilds the same runs from it.
    void richTextSurvivesReopen()
    {
        const QString out = path("coloured.pdf");
        uint64_t handle = 0;
        {
            auto open = openTab(path("text.pdf"), QSize(900, 1100));
            QVERIFY(open);
            open->view()->motion()->setScale(1.0, false);
            TextBoxItem* item = placeBox(*open, {150, 500});
            QVERIFY(item);
            handle = item->annotData()->handle;
            TextProperty red = item->textPropertyAt(0);
            red.size = 18.F;
            red.fontColor = 0xFFFF0000;
            QUndoStack* stack = open->controller()->undoStack().data();
            stack->push(new TextBox::TextInsertCommand(0, "Red", red, item));
            TextProperty blue = red;
            blue.size = 10.F;
            blue.fontColor = 0xFF0000FF;
            stack->push(new TextBox::TextInsertCommand(3, "blue", blue, item));
            QCOMPARE(boxText(item), QString("Redblue"));
            QVERIFY(saveAs(*open, out));
        }
        QString report;
        QVERIFY2(pdftools::qpdfCheck(out, &report), qPrintable(report));
        const QJsonObject dict = pdftools::objectDict(pdftools::qpdfObjects(out), QString("%1 0 R").arg(handle));
        const QString rich = qpdfString(dict.value("/RC"));
        QVERIFY2(rich.contains("font-size:18") && rich.contains("font-size:10"), qPrintable(rich));
        QVERIFY2(rich.contains("#ff0000", Qt::CaseInsensitive) && rich.contains("#0000ff", Qt::CaseInsensitive),
                 qPrintable(rich));

        // Red pixels inside the box's rectangle, none outside it.
        const QJsonArray rect = dict.value("/Rect").toArray();
        QCOMPARE(rect.size(), 4);
        const QRectF box(QPointF(rect[0].toDouble(), 792 - rect[3].toDouble()),
                         QPointF(rect[2].toDouble(), 792 - rect[1].toDouble()));
        const QImage page = pdftools::pdftoppmPage(out, 0);
        int inside = 0;
        int outside = 0;
        for (int y = 0; y < page.height(); ++y)
            for (int x = 0; x < page.width(); ++x) {
                const QColor c = page.pixelColor(x, y);
                if (c.red() > 180 && c.green() < 90 && c.blue() < 90)
                    ++(box.adjusted(-1, -1, 1, 1).contains(QPointF(x + 0.5, y + 0.5)) ? inside : outside);
            }
        QVERIFY2(inside > 20 && outside == 0, qPrintable(QString("%1 inside, %2 outside").arg(inside).arg(outside)));

        // The reopened document rebuilds the runs from the rich text.
        const auto reopened = fixtures::openController(out);
        QVERIFY(reopened);
        quint64 boxHandle = 0;
        for (const auto& record : recordsOf(reopened.data(), 0, QRectF(0, 0, 612, 792)))
            if (record->kind == 5)
                boxHandle = record->handle;
        QVERIFY(boxHandle != 0);
        QMutexLocker locker(&Framework::instance()->engineMutex());
        IPage* engine = reopened->enginePage(0);
        IAnnot* annot = engine && engine->annotManager() ? engine->annotManager()->byHandle(boxHandle) : nullptr;
        IParagraph* p = annot ? annot->paragraph() : nullptr;
        QVERIFY(p);
        QCOMPARE(QString::fromStdU16String(p->text(-1, -1)), QString("Redblue"));
        // Properties at N answer for the character before N.
        QCOMPARE(p->colorAt(1) & 0xFFFFFF, 0xFF0000u);
        QCOMPARE(qRound(p->fontSizeAt(1)), 18);
        QCOMPARE(p->colorAt(7) & 0xFFFFFF, 0x0000FFu);
        QCOMPARE(qRound(p->fontSizeAt(7)), 10);
    }

    // Commands clamp their insert position, and find their box again when they run: once the box
    // is deleted, undo and redo of its text change nothing and do not reach for the old item.
    void commandsFindTheirBox()
    {
        auto open = openTab(path("text.pdf"), QSize(900, 1100));
        QVERIFY(open);
        open->view()->motion()->setScale(1.0, false);
        TextBoxItem* item = placeBox(*open, {150, 300});
        QVERIFY(item);
        QUndoStack* stack = open->controller()->undoStack().data();
        TextProperty none;
        stack->push(new TextBox::TextInsertCommand(0, "mid", none, item));
        stack->push(new TextBox::TextInsertCommand(-7, "<", none, item));
        auto* last = new TextBox::TextInsertCommand(99, ">", none, item);
        QCOMPARE(last->position(), 4); // the last character index of "<mid" plus its end mark
        stack->push(last);
        QCOMPARE(boxText(item), QString("<mid>"));
        stack->undo();
        QCOMPARE(item->anchor(), 4);
        QCOMPARE(item->movingEnd(), -1);
        stack->redo();
        QCOMPARE(boxText(item), QString("<mid>"));

        // A removal's undo selects the restored range again.
        stack->push(new TextBox::TextRemoveCommand(1, 4, item));
        QCOMPARE(boxText(item), QString("<>"));
        stack->undo();
        QCOMPARE(boxText(item), QString("<mid>"));
        QCOMPARE(item->anchor(), 1);
        QCOMPARE(item->movingEnd(), 4);

        const uint64_t handle = item->annotData()->handle;
        auto engineText = [&] {
            QMutexLocker locker(&Framework::instance()->engineMutex());
            IPage* page = open->controller()->enginePage(0);
            IAnnot* annot = page && page->annotManager() ? page->annotManager()->byHandle(handle) : nullptr;
            IParagraph* p = annot ? annot->paragraph() : nullptr;
            return p ? QString::fromStdU16String(p->text(-1, -1)) : QStringLiteral("<gone>");
        };
        commentMode(*open)->deleteAnnot(item->annotData());
        QTRY_VERIFY(!open->view()->pageItemAt(0)->annotItem(handle));
        QCOMPARE(engineText(), QString("<gone>"));
        stack->undo(); // the deletion: the annotation is back
        QCOMPARE(engineText(), QString("<mid>"));
        stack->undo(); // the last insertion, whatever became of its item
        QCOMPARE(engineText(), QString("<mid"));
        stack->redo();
        QCOMPARE(engineText(), QString("<mid>"));
    }

    // The panel: size steps stop at the ends, an unchecked alignment comes back, loaded values
    // do not echo back to the item.
    void stylePanel()
    {
        TextStyleWidget panel;
        QSignalSpy sizes(&panel, &TextStyleWidget::toTextFontSizeChange);
        QSignalSpy aligns(&panel, &TextStyleWidget::toTextAlignChange);
        auto* size = panel.findChild<QComboBox*>("fontsize");
        size->setCurrentText("72");
        size->setCurrentIndex(size->count() - 1);
        panel.findChild<QToolButton*>("fsadd")->click();
        QCOMPARE(size->currentText(), QString("72"));
        size->setCurrentIndex(0);
        panel.findChild<QToolButton*>("fssub")->click();
        QCOMPARE(size->currentText(), QString("6"));

        TextProperty property;
        property.size = 10.5F;
        property.style = 3;
        property.alignment = 1;
        const int before = sizes.size();
        panel.setTextProperty(property);
        QCOMPARE(sizes.size(), before);
        QCOMPARE(size->currentText(), QString("10.5"));
        QVERIFY(panel.findChild<QToolButton*>("bold")->isChecked() && panel.findChild<QToolButton*>("italic")->isChecked());
        property.size = 0;
        panel.setTextProperty(property);
        QCOMPARE(size->currentText(), QString("10.5"));

        auto* centre = panel.findChild<QToolButton*>("centeralign");
        QVERIFY(centre->isChecked());
        centre->click();
        QVERIFY(centre->isChecked());
        QCOMPARE(aligns.size(), 0);
        panel.findChild<QToolButton*>("rightjustify")->click();
        QCOMPARE(aligns.size(), 1);
        QVERIFY(!centre->isChecked());
        QCOMPARE(panel.textProperty().alignment, 2);
    }
};

QTEST_MAIN(TstTextBox)
#include "tst_textbox.moc"
