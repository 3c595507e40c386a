// The program's resource icons as GuiUtil hands them out read their file only when first asked;
// they must draw and answer exactly as Qt's own icon of the same file.
#include "app/GuiUtil.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QPainter>
#include <QTest>
#include <QToolButton>

namespace {

bool imagePluginLoaded()
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    // First: Qt's own reading of an image (the other tests compare with it) loads every image
    // plugin, and none can be unloaded.
    void pngIconLoadsNoImagePlugin()
    {
        const QString png = QStringLiteral(":/img/title/titleLogin.png");
        QVERIFY(!imagePluginLoaded());
        QToolButton button;
        button.setIcon(GuiUtil::icon(png));
        button.setIconSize(QSize(20, 20));
        button.resize(32, 32);
        const QImage shown = button.grab().toImage();
        QVERIFY(!GuiUtil::icon(png).isNull());
        QCOMPARE(GuiUtil::icon(png).availableSizes().size(), 1);
        QVERIFY(!imagePluginLoaded());
        // The same picture as Qt's own icon of the file draws (which does load the plugins).
        QToolButton qts;
        qts.setIcon(QIcon(png));
        qts.setIconSize(QSize(20, 20));
        qts.resize(32, 32);
        QCOMPARE(shown, qts.grab().toImage());
    }

    void drawsAsQtsOwnIcon_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<qreal>("ratio");
        const QString svg = QStringLiteral(":/desktop/icons/hicolor/scalable/apps/com.orvendel.pdf.svg");
        const QString png = QStringLiteral(":/desktop/icons/hicolor/32x32/apps/com.orvendel.pdf.png");
        QTest::newRow("svg 20 px") << svg << QSize(20, 20) << 1.0;
        QTest::newRow("svg 32 px on a 2x screen") << svg << QSize(32, 32) << 2.0;
        QTest::newRow("svg 48 px on a 1.5x screen") << svg << QSize(48, 48) << 1.5;
        QTest::newRow("png at its size") << png << QSize(32, 32) << 1.0;
        QTest::newRow("png smaller") << png << QSize(16, 16) << 1.0;
        QTest::newRow("png on a 2x screen") << png << QSize(16, 16) << 2.0;
    }
    void drawsAsQtsOwnIcon()
    {
        QFETCH(QString, file);
        QFETCH(QSize, size);
        QFETCH(qreal, ratio);
        const QIcon ours = GuiUtil::icon(file);
        const QIcon qts(file);
        QVERIFY(!ours.isNull());
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active}) {
            const QPixmap a = ours.pixmap(size, ratio, mode);
            const QPixmap b = qts.pixmap(size, ratio, mode);
            QCOMPARE(a.size(), b.size());
            QCOMPARE(a.devicePixelRatio(), b.devicePixelRatio());
            QCOMPARE(a.toImage(), b.toImage());
        }
        QCOMPARE(ours.actualSize(size), qts.actualSize(size));
        QCOMPARE(ours.availableSizes(), qts.availableSizes());

        // On a button, as the user meets it.
        QToolButton left;
        QToolButton right;
        left.setIcon(ours);
        right.setIcon(qts);
        for (QToolButton* button : {&left, &right}) {
            button->setIconSize(size);
            button->resize(size + QSize(12, 12));
        }
        QCOMPARE(left.grab().toImage(), right.grab().toImage());
    }

    void sameObjectForTheSameFile()
    {
        const QString file = QStringLiteral(":/desktop/icons/hicolor/48x48/apps/com.orvendel.pdf.png");
        QCOMPARE(GuiUtil::icon(file).cacheKey(), GuiUtil::icon(file).cacheKey());
    }

    void missingFileIsNull()
    {
        const QIcon missing = GuiUtil::icon(QStringLiteral(":/no/such/icon.svg"));
        QVERIFY(missing.isNull());
        QVERIFY(missing.pixmap(QSize(16, 16)).isNull());
        QVERIFY(missing.availableSizes().isEmpty());
    }

    // A state added to a copy (a checked picture) leaves the shared icon as it was.
    void addingToACopyKeepsTheShared()
    {
        const QString file = QStringLiteral(":/desktop/icons/hicolor/scalable/apps/com.orvendel.pdf.svg");
        const QImage before = GuiUtil::icon(file).pixmap(QSize(24, 24), 1.0, QIcon::Normal, QIcon::On).toImage();
        QIcon copy = GuiUtil::icon(file);
        QPixmap red(24, 24);
        red.fill(Qt::red);
        copy.addPixmap(red, QIcon::Normal, QIcon::On);
        QCOMPARE(copy.pixmap(QSize(24, 24), 1.0, QIcon::Normal, QIcon::On).toImage().pixelColor(12, 12),
                 QColor(Qt::red));
        QCOMPARE(GuiUtil::icon(file).pixmap(QSize(24, 24), 1.0, QIcon::Normal, QIcon::On).toImage(), before);
    }
};

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
