// What a screen reader is told while a document opens and a conversion runs from its tab: the
// ribbon's buttons are not renamed as they are made, and a run's start tells the controls it
// locks, each once, and nothing a user cannot reach. Bursts of such events put Orca in its flood
// mode, in which it dropped what came next (a run's end, "converted").
// The accessibility events are counted as the bridge would get them, behind the program's own
// handler, with the platform's accessibility on as a screen reader on the bus turns it on.

#include "../doctab/RibbonFixture.h"
#include "MainWindowTestUtil.h"
#include "UrlCatcher.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"
#include "convert/ConvertItem.h"
#include "doctab/DocPageRibbonTabBar.h"
#include "doctab/RibbonPageIndex.h"

#include <QAccessible>
#include <QDesktopServices>
#include <QPointer>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>
#include <private/qguiapplication_p.h>
#include <qpa/qplatformaccessibility.h>
#include <qpa/qplatformintegration.h>

namespace {

struct Told {
    QAccessible::Event type;
    QPointer<QObject> object;
    QString name;
    bool enabled = true; // the widget's state when it was told
};

QList<Told> g_told;
QAccessible::UpdateHandler g_next = nullptr;

void record(QAccessibleEvent* event)
{
    Told told{event->type(), event->object(), {}, true};
    if (QAccessibleInterface* face = event->accessibleInterface())
        told.name = face->text(QAccessible::Name);
    if (auto* widget = qobject_cast<QWidget*>(event->object()))
        told.enabled = widget->isEnabled();
    g_told.append(told);
    if (g_next)
        g_next(event);
}

QString describe(const QObject* object)
{
    if (!object)
        return QStringLiteral("(gone)");
    QString name;
    if (QAccessibleInterface* face = QAccessible::queryAccessibleInterface(const_cast<QObject*>(object)))
        name = face->text(QAccessible::Name);
    return QStringLiteral("%1 '%2'").arg(QString::fromLatin1(object->metaObject()->className()), name);
}

bool reachable(const QWidget* widget)
{
    return widget->isVisible() && widget->focusPolicy() != Qt::NoFocus;
}

// Notes each of the watched widgets that the run disables, as the user sees it (greyed, locked).
class LockWatch final : public QObject {
public:
    QList<QPointer<QWidget>> locked;
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::EnabledChange) {
            auto* widget = static_cast<QWidget*>(watched);
            if (!widget->isEnabled() && !locked.contains(widget))
                locked << widget;
        }
        return false;
    }
};

} // namespace

class TstReaderEvents final : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    UrlCatcher m_urls;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true);
        QVERIFY(OVD_Init());
        skipDefaultAppQuestion();
        ConvertBusinessController::setPluginDir(QStringLiteral(CONVERT_WORKER_DIR));
        // The folder shown at the end of a run stays in the test.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_urls, "open");
        QPlatformAccessibility* platform = QGuiApplicationPrivate::platformIntegration()->accessibility();
        QVERIFY(platform);
        platform->setActive(true);
        QVERIFY(QAccessible::isActive());
        // Before the first window, whose making puts the program's handler in front of this one.
        g_next = QAccessible::installUpdateHandler(record);
    }

    void cleanupTestCase()
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        deleteAllWindows();
        OVD_UnInit();
    }

    // The ribbon of a new tab is made page by page after the document opens; its buttons come
    // with their names, and no reader is told of a rename that no user could see.
    void ribbonIsMadeWithoutRenames()
    {
        const QString input = m_dir.filePath(QStringLiteral("ribbon.pdf"));
        QVERIFY(QFile::copy(QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), input));
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        g_told.clear();
        DocTabPage* page = openLoadedPage(window, input, 0, 30000);
        QVERIFY(page);
        DocPageRibbonTabBar* bar = page->ribbonBar();
        const auto buttons = [bar] {
            QList<Qtitan::RibbonButton*> made;
            for (int index = ovd::HomePage; index <= ovd::ProtectPage; ++index)
                for (Qtitan::RibbonGroup* group : bar->page(index)->groups())
                    for (QAction* action : group->controlActions()) {
                        Qtitan::RibbonButton* button = group->buttonByAction(action);
                        if (!button)
                            return QList<Qtitan::RibbonButton*>{};
                        made << button;
                    }
            return made;
        };
        QTRY_VERIFY_WITH_TIMEOUT(!buttons().isEmpty(), 30000);
        const QList<Qtitan::RibbonButton*> made = buttons();
        QVERIFY(made.size() > 40);
        for (Qtitan::RibbonButton* button : made)
            QVERIFY2(!QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name).isEmpty(),
                     qPrintable(button->objectName() + " has no name"));
        QStringList renamed;
        for (const Told& told : std::as_const(g_told))
            if (told.type == QAccessible::NameChanged && made.contains(qobject_cast<Qtitan::RibbonButton*>(told.object)))
                renamed << told.name;
        QVERIFY2(renamed.isEmpty(), qPrintable(renamed.join(QLatin1String(", "))));
    }

    void conversionStartTellsTheLockedControlsOnly()
    {
        const QString input = m_dir.filePath(QStringLiteral("three.pdf"));
        QCOMPARE(QProcess::execute(QStringLiteral("qpdf"),
                                   {QStringLiteral("--empty"), QStringLiteral("--pages"),
                                    QStringLiteral("/usr/share/R/doc/manual/R-intro.pdf"), QStringLiteral("1-3"),
                                    QStringLiteral("--"), input}),
                 0);
        MainWindow window;
        window.resize(1400, 900);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        DocTabPage* page = openLoadedPage(window, input, 0, 30000);
        QVERIFY(page);
        DocPageRibbonTabBar* bar = page->ribbonBar();
        QTRY_COMPARE(bar->currentPageIndex(), int(ovd::HomePage));

        // The Home page's To Image opens the dialog with the document in it.
        const QSharedPointer<BatchConvert> batch = ConvertInstance::instance()->batchDialog();
        QSignalSpy checked(batch.data(), &BatchConvert::rowsChecked);
        Qtitan::RibbonButton* toImage = ribbontest::buttonWithText(bar, ovd::HomePage, QStringLiteral("&To Image"));
        QVERIFY(toImage);
        g_told.clear();
        QTest::mouseClick(toImage, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!checked.isEmpty(), 30000);
        QCOMPARE(batch->items().size(), 1);
        QWidget* dialog = batch->window();
        QVERIFY(dialog != &window && dialog->isVisible());
        // Names given while the dialog was built, before it showed, reach no reader.
        for (const Told& told : std::as_const(g_told)) {
            if (told.type == QAccessible::ObjectShow && told.object == dialog)
                break;
            QVERIFY2(told.type != QAccessible::NameChanged, qPrintable(describe(told.object) + " renamed before the dialog showed"));
        }

        // Every control the user can reach in the dialog, watched for the run's lock.
        LockWatch watch;
        QList<QWidget*> reachableBefore;
        for (QWidget* widget : dialog->findChildren<QWidget*>()) {
            if (reachable(widget) && widget->isEnabled())
                reachableBefore << widget;
            widget->installEventFilter(&watch);
        }
        QVERIFY(reachableBefore.size() >= 6);

        QSignalSpy finished(batch.data(), &BatchConvert::runFinished);
        g_told.clear();
        QTest::mouseClick(batch->bottomBar()->convertButton, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!finished.isEmpty(), 120000);
        QCOMPARE(batch->items().first()->state(), int(ConvertItem::Success));
        // The end is told, once the unlocking is told too.
        QTRY_VERIFY_WITH_TIMEOUT(std::any_of(g_told.cbegin(), g_told.cend(), [](const Told& told) {
            return told.type == QAccessible::ObjectShow && told.name == QLatin1String("\"three.pdf\" converted");
        }), 30000);

        QList<QObject*> lockTold;
        for (const Told& told : std::as_const(g_told))
            if (told.type == QAccessible::StateChanged && !told.enabled)
                lockTold << told.object.data();
        // Each control the user sees locked is told once.
        QStringList lockedReachable;
        for (QWidget* widget : std::as_const(watch.locked)) {
            if (!widget || !reachableBefore.contains(widget))
                continue;
            lockedReachable << describe(widget);
            QVERIFY2(lockTold.count(widget) == 1,
                     qPrintable(describe(widget) + " locked and told " + QString::number(lockTold.count(widget)) + " times"));
        }
        QVERIFY2(lockedReachable.size() >= 6, qPrintable(lockedReachable.join(QLatin1String(", "))));
        // And nothing is told of a widget a user cannot reach inside a locked one (a combo box's
        // list, its scrollers, a field's frame): the reader meets its state with its control's.
        for (QObject* object : std::as_const(lockTold)) {
            auto* widget = qobject_cast<QWidget*>(object);
            QVERIFY(widget);
            QWidget* parent = widget->parentWidget();
            const bool insideALockedOne = parent && lockTold.contains(parent);
            QVERIFY2(!insideALockedOne || reachableBefore.contains(widget),
                     qPrintable(describe(widget) + " told inside " + describe(parent)));
        }
        qInfo() << "locks told:" << lockTold.size() << "events in the whole run:" << g_told.size();
        batch->dismiss();
    }
};

QTEST_MAIN(TstReaderEvents)
#include "tst_readerevents.moc"
