/*
 * Checks the colour menu, its swatches and the screen colour picker against exact colours,
 * captions, pixels and signals. The table-driven slots test the shade arithmetic and the captions
 * without a window. Others drive a PopupColorMenu or a ColorPick by click, trigger or key and read
 * what its signal carried. Drawing is checked by painting into a picture in memory and reading
 * single pixels back. Each slot builds its own objects; they share just the application-wide
 * set-up that runs first.
 */
#include "WidgetTestUtil.h"

#include "ribbon/CommonStyle.h"
#include "ribbon/RibbonGallery.h"
#include "ribbon/RibbonGalleryGroup.h"
#include "widgets/ColorPick.h"
#include "widgets/GalleryItemFontColor.h"
#include "widgets/PopupColorMenu.h"
#include "widgets/ThemeColors.h"

#include <QKeyEvent>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

using Qtitan::CommonStyle;

// QtTest runs the private slots in the order declared here. A slot ending in _data fills the table
// for its namesake, which then runs once for each row.
class TestColorMenu : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { WidgetTestUtil::applyStyleSheet(); }
    void shades_data();
    void shades();
    void captions_data();
    void captions();
    void menuLayoutAndSwatchPress();
    void transparentEntry();
    void swatchOutline();
    void pickerDrawsAndSamplesSuppliedPicture();
    void pickerEscapeReportsNothing();
};

void TestColorMenu::shades_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QColor>("expected");
    QTest::newRow("white darker 5%") << 1 << 0 << CommonStyle::darkColor(Qt::white, 5);
    QTest::newRow("black lighter 50%") << 1 << 1 << CommonStyle::lightColor(Qt::black, 50);
    QTest::newRow("accent row 4 darker 25%") << 4 << 4 << CommonStyle::darkColor(QColor(79, 129, 189), 25);
    QTest::newRow("row 0 is the palette") << 0 << 9 << QColor(247, 150, 70);
    QTest::newRow("tan darker 90%") << 5 << 2 << CommonStyle::darkColor(QColor(238, 236, 225), 90);
}

void TestColorMenu::shades()
{
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QColor, expected);
    QCOMPARE(ThemeColors::shadedColor(0, row, column), expected);
    // The arithmetic itself: a percentage of the way to white or black, sign ignored.
    QCOMPARE(CommonStyle::darkColor(Qt::white, -5), QColor(242, 242, 242));
    // Half of 255 is 127.5, which is expected as 128, while 95% of 255 above is 242.25 and is
    // expected as 242: the result is rounded, not cut off.
    QCOMPARE(CommonStyle::lightColor(Qt::black, 50), QColor(128, 128, 128));
    QCOMPARE(CommonStyle::lightColor(QColor(100, 0, 200), 0), QColor(100, 0, 200));
}

void TestColorMenu::captions_data()
{
    QTest::addColumn<int>("palette");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("expected");
    QTest::newRow("palette 0 keeps base name") << 0 << 3 << 4 << "Blue";
    QTest::newRow("palette 0 white row 5") << 0 << 5 << 0 << "White";
    QTest::newRow("palette 1 lighter") << 1 << 2 << 4 << "Accent 1, Lighter 60%";
    QTest::newRow("palette 1 darker") << 1 << 4 << 5 << "Accent 2, Darker 25%";
    QTest::newRow("palette 1 slot name") << 1 << 0 << 2 << "Background 2";
}

void TestColorMenu::captions()
{
    QFETCH(int, palette);
    QFETCH(int, row);
    QFETCH(int, column);
    QFETCH(QString, expected);
    Qtitan::RibbonGalleryGroup group;
    ThemeColors::addThemeColors(&group, palette);
    // The count is checked first because a failed QCOMPARE leaves the slot, so item() is not asked
    // for an index beyond the group.
    QCOMPARE(group.itemCount(), 60);
    // Items run row by row, ten to a row: row 2, column 4 is item 24.
    const auto* item = group.item(row * 10 + column);
    QCOMPARE(item->caption(), expected);
    QCOMPARE(item->toolTip(), expected);
}

void TestColorMenu::menuLayoutAndSwatchPress()
{
    PopupColorMenu menu;
    QCOMPARE(menu.objectName(), QString("PopupColorMenu"));
    QCOMPARE(menu.width(), 252);
    Qtitan::RibbonGalleryGroup* group = menu.galleryGroup();
    // Item 0 is the separator, 1 to 60 are the theme colours, 61 is the caption and 62 to 71 are
    // the standard colours, so the swatch clicked below, 63, is the second of those.
    QCOMPARE(group->itemCount(), 1 + 60 + 1 + 10);
    QVERIFY(group->item(0)->isSeparator());
    QCOMPARE(group->item(61)->caption(), QString("Standard Colors"));
    QCOMPARE(static_cast<GalleryItemFontColor*>(group->item(62))->color(), QColor(192, 0, 0));

    QSignalSpy changed(&menu, &PopupColorMenu::colorChange);
    menu.popup(QPoint(50, 50));
    // The click goes to a place taken from the gallery's layout, so the menu has to be on the
    // screen before the rectangle is read.
    QVERIFY(QTest::qWaitForWindowExposed(&menu));
    Qtitan::RibbonGallery* gallery = menu.gallery();
    const QRect red = gallery->itemRect(group->item(63));
    QTest::mouseClick(gallery, Qt::LeftButton, {}, red.center());
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.value(0).value(0).value<QColor>(), QColor(255, 0, 0));
    QCOMPARE(menu.currentColor(), QColor(255, 0, 0));
    // The signal and the colour are expected as soon as the click returns, but the hiding is
    // polled, as it may need further events.
    QTRY_VERIFY(!menu.isVisible());
}

void TestColorMenu::transparentEntry()
{
    PopupColorMenu menu;
    menu.setTransparentEnabled(true);
    QStringList texts;
    for (QAction* a : menu.actions()) {
        // Entries without text are left out, which leaves the readable ones in menu order.
        if (!a->text().isEmpty())
            texts << a->text();
    }
    QCOMPARE(texts, (QStringList{"Fully Transparent", "More Colors...", "Get Colors..."}));
    QSignalSpy changed(&menu, &PopupColorMenu::colorChange);
    // The transparent entry is found by its place straight before the More Colors action; a
    // separator put between the two would be triggered instead.
    menu.actions().at(menu.actions().indexOf(menu.moreColorsAction()) - 1)->trigger();
    QCOMPARE(changed.value(0).value(0).value<QColor>().alpha(), 0);
    // The listener gets a colour with alpha 0, whereas the menu itself then holds an invalid
    // colour.
    QVERIFY(!menu.currentColor().isValid());
}

void TestColorMenu::swatchOutline()
{
    GalleryItemFontColor swatch(QColor(0, 112, 192), "Blue");
    const struct {
        bool selected, checked, orange;
    } cases[] = {{false, false, false}, {true, false, true}, {true, true, true}, {false, true, true}};
    for (const auto& c : cases) {
        QImage img(24, 24, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        swatch.draw(&p, nullptr, QRect(0, 0, 24, 24), true, c.selected, false, c.checked);
        p.end();
        // The antialiased top edge blends the outline with the white around it.
        const QColor edge = img.pixelColor(12, 1);
        QVERIFY(edge != Qt::white);
        // More red than blue tells the orange outline from the plain one, whatever the blending
        // made of the exact shade. Selected or checked is enough for orange.
        QCOMPARE(edge.red() > edge.blue(), c.orange);
        QCOMPARE(img.pixelColor(12, 12), QColor(0, 112, 192));
    }
}

void TestColorMenu::pickerDrawsAndSamplesSuppliedPicture()
{
    // A picture with a distinct colour under the cursor at (100, 80).
    QPixmap picture(300, 240);
    picture.fill(QColor(10, 20, 30));
    {
        // The inner scope ends this painter before the pixmap is handed to the picker.
        QPainter p(&picture);
        p.fillRect(QRect(100, 80, 1, 1), QColor(200, 100, 50));
    }
    ColorPick picker;
    picker.setSnapshot(picture);
    QImage canvas(400, 400, QImage::Format_ARGB32);
    canvas.fill(Qt::white);
    QPainter p(&canvas);
    // Painting also samples: the colour under the given cursor position becomes currentColor(),
    // which the click further down reports.
    picker.paintPicker(p, QPoint(100, 80));
    p.end();
    QCOMPARE(picker.currentColor(), QColor(200, 100, 50));
    // Offsets count from the cursor: 100 + 20 + 44 + 2 = 166 and 80 + 20 + 44 + 2 = 146 is a point
    // inside the enlarged cursor pixel.
    QCOMPARE(canvas.pixelColor(100 + 20 + 44 + 2, 80 + 20 + 44 + 2), QColor(200, 100, 50)); // magnified, centre
    QCOMPARE(canvas.pixelColor(100 + 30, 80 + 30), QColor(10, 20, 30));                     // magnified surround
    QCOMPARE(canvas.pixelColor(100 + 21, 80 + 126), QColor(72, 73, 74));                    // info bar
    QCOMPARE(canvas.pixelColor(100 + 30, 80 + 115), QColor(200, 100, 50));                  // info swatch
    QCOMPARE(canvas.pixelColor(100 + 30, 80 + 65), QColor(Qt::blue));                       // cross-hair

    QSignalSpy picked(&picker, &ColorPick::pickColor);
    picker.show();
    QTest::mouseClick(picker.overlay(), Qt::RightButton);
    QCOMPARE(picked.value(0).value(0).value<QColor>(), QColor(200, 100, 50));
    QVERIFY(!picker.isVisible());
}

void TestColorMenu::pickerEscapeReportsNothing()
{
    ColorPick picker;
    picker.show();
    QSignalSpy picked(&picker, &ColorPick::pickColor);
    QSignalSpy gaveUp(&picker, &ColorPick::pickExic);
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    // Sent straight to the picker, so the result doesn't hang on which window has the keyboard,
    // and the signals can be counted at once.
    QApplication::sendEvent(&picker, &esc);
    QCOMPARE(gaveUp.count(), 1);
    QCOMPARE(picked.count(), 0);
    QVERIFY(!picker.isVisible());
}

QTEST_MAIN(TestColorMenu)
#include "tst_colormenu.moc"
