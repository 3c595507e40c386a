// The About content: version by service environment, the web-site link through the redirect.
#include "app/Framework.h"
#include "mainwindow/AboutWidget.h"

#include <QLabel>
#include <QSignalSpy>
#include <QtTest>

// Checks AboutWidget's static texts first, then an instance that is never shown: its size, its
// labels found by object name, and its answer to an activated link.
class TestAbout : public QObject {
    Q_OBJECT
private slots:
    void versionDependsOnEnvironment();
    void layoutAndLink();
};

void TestAbout::versionDependsOnEnvironment()
{
    const QString full = Framework::versionText();
    // Three dots mean four fields; with fewer, the shortened text expected below could equal the
    // full one.
    QCOMPARE(full.count(QLatin1Char('.')), 3);
    QCOMPARE(AboutWidget::versionText(true), full);
    QCOMPARE(AboutWidget::versionText(false), full.section(QLatin1Char('.'), 0, 2));
    QCOMPARE(AboutWidget::releaseDateText(), QStringLiteral("2024-08-16"));
}

void TestAbout::layoutAndLink()
{
    AboutWidget about;
    QCOMPARE(about.objectName(), QStringLiteral("pageAbout"));
    QCOMPARE(about.windowTitle(), QStringLiteral("About"));
    QCOMPARE(about.size(), QSize(480, 272));
    QCOMPARE(about.bottomBarHeight(), 0);
    QVERIFY(!about.bottomWidget());
    auto* logo = about.findChild<QLabel*>(QStringLiteral("labelIcon"));
    // A failed QVERIFY returns from the slot, so a null logo is not dereferenced below.
    QVERIFY(logo && !logo->pixmap().isNull());
    QCOMPARE(logo->pixmap().height(), 32);
    auto* link = about.findChild<QLabel*>(QStringLiteral("labelAboutLink"));
    QVERIFY(link && link->text().contains(QStringLiteral("<a href=")));
    // The shown address is not opened itself: the redirect service's web-site link is.
    QSignalSpy requested(&about, &AboutWidget::webLinkRequested);
    // Emitted directly, with an address unlike the label's own, so the result cannot depend on it.
    emit link->linkActivated(QStringLiteral("https://elsewhere.example"));
    QCOMPARE(requested.size(), 1);
    QCOMPARE(requested.at(0).at(0).toInt(), 2);
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
