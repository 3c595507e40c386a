#include "ribbon/OvdPdfStyle.h"
#include "ribbon/RibbonBar.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "ribbon/RibbonQuickAccessBar.h"
#include "ribbon/RibbonTabBar.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QSignalSpy>
#include <QSpontaneKeyEvent>
#include <QTest>
#include <QTimer>
#include <QToolButton>

using namespace Qtitan;

class TestRibbonKit : public QObject {
    Q_OBJECT

private:
    // Clicks the child of `top` under `pos` (in top's coordinates), as a real click lands.
    static QWidget* childUnder(QWidget* top, QPoint pos, QPoint* local)
    {
        QWidget* child = top->childAt(pos);
        *local = child->mapFrom(top, pos);
        return child;
    }
    static void click(QWidget* top, QPoint pos)
    {
        QPoint local;
        QTest::mouseClick(childUnder(top, pos, &local), Qt::LeftButton, {}, local);
    }
    // A wheel turn as the window system delivers it, passed on to the parents while ignored.
    static void turnWheel(QWidget* top, QPoint pos, int delta)
    {
        QPoint local;
        QWidget* child = childUnder(top, pos, &local);
        QWheelEvent wheel(local, child->mapToGlobal(local), {}, QPoint(0, delta), Qt::NoButton, {}, Qt::NoScrollPhase,
                          false);
        QSpontaneKeyEvent::setSpontaneous(&wheel);
        qApp->notify(child, &wheel);
    }

    struct Bar {
        QWidget window;
        RibbonBar* bar = nullptr;
        explicit Bar(int pages = 3)
        {
            bar = new RibbonBar(&window);
            for (int i = 0; i < pages; ++i)
                bar->addPage(QStringLiteral("&Page %1").arg(i));
            window.resize(900, 200);
            bar->setGeometry(0, 0, 900, bar->sizeHint().height());
            window.show();
            QVERIFY(QTest::qWaitForWindowExposed(&window));
        }
    };

    // Records each announcement with the index the bar reported while it was emitted.
    static QStringList recordChanges(RibbonBar* bar)
    {
        auto* log = new QStringList;
        connect(bar, &RibbonBar::pageAboutToBeChanged, bar,
                [bar, log](int index) { log->append(QStringLiteral("about %1 from %2").arg(index).arg(bar->currentPageIndex())); });
        connect(bar, &RibbonBar::currentPageChanged, bar, [bar, log](RibbonPage* page) {
            log->append(QStringLiteral("changed %1 now %2").arg(bar->pages().indexOf(page)).arg(bar->currentPageIndex()));
        });
        bar->setProperty("log", QVariant::fromValue(reinterpret_cast<quintptr>(log)));
        return {};
    }
    static QStringList* changeLog(RibbonBar* bar)
    {
        return reinterpret_cast<QStringList*>(bar->property("log").value<quintptr>());
    }

private slots:
    void startsOnFirstPageWithoutAnnouncing()
    {
        QWidget window;
        auto* bar = new RibbonBar(&window);
        QSignalSpy about(bar, &RibbonBar::pageAboutToBeChanged);
        QSignalSpy changed(bar, &RibbonBar::currentPageChanged);
        QCOMPARE(bar->currentPageIndex(), -1);
        RibbonPage* first = bar->addPage(QStringLiteral("&Home"));
        bar->addPage(QStringLiteral("&View"));
        QCOMPARE(bar->currentPageIndex(), 0);
        QCOMPARE(bar->currentPage(), first);
        QCOMPARE(bar->pageCount(), 2);
        QCOMPARE(about.count() + changed.count(), 0);
        QVERIFY(bar->page(2) == nullptr);
    }

    void clickAndProgrammaticChangeAnnounceTheSame()
    {
        Bar fixture;
        RibbonBar* bar = fixture.bar;
        recordChanges(bar);
        QStringList* log = changeLog(bar);

        click(bar, bar->tabRect(2).center());
        QCOMPARE(bar->currentPageIndex(), 2);
        const QStringList byClick = *log;
        QCOMPARE(byClick, (QStringList{"about 2 from 0", "changed 2 now 2"}));

        log->clear();
        bar->setCurrentPageIndex(0);
        bar->setCurrentPageIndex(2);
        QCOMPARE(*log, (QStringList{"about 0 from 2", "changed 0 now 0", "about 2 from 0", "changed 2 now 2"}));

        // The page shown already, and pages that do not exist, change nothing.
        log->clear();
        bar->setCurrentPageIndex(2);
        bar->setCurrentPageIndex(7);
        bar->setCurrentPageIndex(-1);
        QVERIFY(log->isEmpty());
        QVERIFY(bar->currentPage()->isVisible());
        delete log;
    }

    void wheelStepsThroughPages()
    {
        Bar fixture;
        const QPoint at = fixture.bar->tabRect(1).center();
        turnWheel(fixture.bar, at, -120);
        QCOMPARE(fixture.bar->currentPageIndex(), 1);
        turnWheel(fixture.bar, at, 120);
        turnWheel(fixture.bar, at, 120);
        QCOMPARE(fixture.bar->currentPageIndex(), 0);
    }

    void minimisedBarKeepsOnlyItsTabs()
    {
        Bar fixture;
        RibbonBar* bar = fixture.bar;
        const int full = bar->sizeHint().height();
        QSignalSpy spy(bar, &RibbonBar::minimizationChanged);
        QPoint local;
        QTest::mouseDClick(childUnder(bar, bar->tabRect(0).center(), &local), Qt::LeftButton, {}, local);
        QVERIFY(bar->isMinimized());
        QCOMPARE(spy.count(), 1);
        QVERIFY(bar->sizeHint().height() < full - 60);
        QVERIFY(!bar->currentPage()->isVisible());
        bar->setMinimized(false);
        QVERIFY(!bar->isMinimized());
        QCOMPARE(bar->sizeHint().height(), full);
        QVERIFY(bar->currentPage()->isVisible());

        bar->setMinimizationEnabled(false);
        bar->setMinimized(true);
        QVERIFY(!bar->isMinimized());
        QCOMPARE(spy.count(), 2);
    }

    void menuButtonsOpenTheirMenus()
    {
        Bar fixture;
        RibbonGroup* group = fixture.bar->page(0)->addGroup(QString());
        QMenu splitMenu;
        splitMenu.addAction(QStringLiteral("Yellow"));
        QMenu instantMenu;
        instantMenu.addAction(QStringLiteral("To Word"));
        QAction split(QStringLiteral("&Highlight"));
        split.setCheckable(true);
        QAction instant(QStringLiteral("&To Office"));
        group->addAction(&split, Qt::ToolButtonTextUnderIcon, &splitMenu, QToolButton::MenuButtonPopup);
        group->addAction(&instant, Qt::ToolButtonTextUnderIcon, &instantMenu, QToolButton::InstantPopup);
        QApplication::processEvents();
        RibbonButton* splitButton = group->buttonByAction(&split);
        RibbonButton* instantButton = group->buttonByAction(&instant);
        QVERIFY(splitButton && instantButton);
        QCOMPARE(splitButton->popupMode(), QToolButton::MenuButtonPopup);

        // The menu runs its own loop: note what showed and close it.
        QMenu* shown = nullptr;
        auto closeShownMenu = [&shown] {
            QTimer::singleShot(0, [&shown] {
                shown = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (shown)
                    shown->close();
            });
        };

        QSignalSpy triggered(&split, &QAction::triggered);
        closeShownMenu();
        QTest::mouseClick(splitButton, Qt::LeftButton, {}, QPoint(splitButton->width() / 2, splitButton->height() - 8));
        QCOMPARE(shown, &splitMenu);
        QCOMPARE(triggered.count(), 0);

        shown = nullptr;
        QTest::mouseClick(splitButton, Qt::LeftButton, {}, QPoint(splitButton->width() / 2, 16));
        QCOMPARE(triggered.count(), 1);
        QVERIFY(split.isChecked());
        QVERIFY(shown == nullptr);

        closeShownMenu();
        QTest::mouseClick(instantButton, Qt::LeftButton, {}, QPoint(instantButton->width() / 2, 16));
        QCOMPARE(shown, &instantMenu);
    }

    void groupFollowsActionTextAndIcon()
    {
        Bar fixture;
        RibbonGroup* first = fixture.bar->page(0)->addGroup(QString());
        RibbonGroup* second = fixture.bar->page(0)->addGroup(QString());
        second->setLastGroup(true);
        QAction mode(QStringLiteral("&Fit"));
        QAction other(QStringLiteral("Other"));
        first->addAction(&mode, Qt::ToolButtonTextUnderIcon);
        second->addAction(&other, Qt::ToolButtonTextUnderIcon);
        RibbonButton* button = first->buttonByAction(&mode);
        QTRY_VERIFY(button->width() > 0);
        const int before = button->width();
        const int secondBefore = second->x();
        button->grab(); // drawn once with the first text
        mode.setText(QStringLiteral("&Single Page Scrolling Layout"));
        QTRY_VERIFY(button->width() > before);
        QTRY_VERIFY(second->x() > secondBefore);
        QCOMPARE(button->text(), QStringLiteral("Single Page Scrolling Layout"));
        // The label is drawn as it reads now, not as it was first laid out.
        QAction twinAction(mode.text());
        second->addAction(&twinAction, Qt::ToolButtonTextUnderIcon);
        RibbonButton* twin = second->buttonByAction(&twinAction);
        QTRY_COMPARE(twin->size(), button->size());
        QCOMPARE(twin->grab().toImage(), button->grab().toImage());
        // The image and word-wrap setting of the large size show on the button.
        RibbonControl* control = first->controlByAction(&mode);
        const int wrapped = button->width();
        control->sizeDefinition(RibbonControlSizeDefinition::GroupLarge)->setWordWrap(false);
        QTRY_VERIFY(button->width() > wrapped + 40);
        QVERIFY(!button->wordWrap());
        QVERIFY(control->sizeDefinition(RibbonControlSizeDefinition::GroupSmall));
    }

    // A page built before it is first shown makes no buttons until then; turned to by a click,
    // it shows every control laid out in the order added, and they work.
    void pageTurnedToShowsItsControlsInOrder()
    {
        Bar fixture;
        RibbonPage* hidden = fixture.bar->page(1);
        RibbonGroup* group = hidden->addGroup(QString());
        QAction big(QStringLiteral("&Encrypt"));
        QAction small(QStringLiteral("Properties"));
        auto* field = new QToolButton;
        field->setText(QStringLiteral("field"));
        group->addAction(&big, Qt::ToolButtonTextUnderIcon);
        group->addSeparator();
        group->addAction(&small, Qt::ToolButtonTextBesideIcon);
        group->addWidget(field);
        QCoreApplication::processEvents();
        QVERIFY(group->findChildren<RibbonButton*>().isEmpty());
        QCOMPARE(field->parentWidget(), group);

        QSignalSpy triggered(&big, &QAction::triggered);
        click(fixture.bar, fixture.bar->tabRect(1).center());
        QCOMPARE(fixture.bar->currentPageIndex(), 1);
        RibbonButton* bigButton = group->buttonByAction(&big);
        RibbonButton* smallButton = group->buttonByAction(&small);
        QVERIFY(bigButton && smallButton);
        // Laid out before anything more happens: a click now lands.
        for (QWidget* control : std::initializer_list<QWidget*>{bigButton, smallButton, field})
            QVERIFY(control->isVisible() && control->width() > 10 && control->height() > 10);
        QVERIFY(bigButton->geometry().right() < smallButton->x());
        QVERIFY(smallButton->geometry().bottom() < field->y());
        QTest::mouseClick(bigButton, Qt::LeftButton);
        QCOMPARE(triggered.count(), 1);

        // Added once shown, a control comes at once.
        QAction later(QStringLiteral("Later"));
        group->addAction(&later, Qt::ToolButtonTextUnderIcon);
        QVERIFY(!group->findChildren<RibbonButton*>().isEmpty());
        QTRY_VERIFY(group->buttonByAction(&later)->isVisible());
        QTRY_VERIFY(group->buttonByAction(&later)->x() > field->geometry().right());
    }

    // Asked for before its page shows, a button is made then.
    void buttonAskedForIsMadeAtOnce()
    {
        Bar fixture;
        RibbonGroup* group = fixture.bar->page(2)->addGroup(QString());
        QAction action(QStringLiteral("Rotate"));
        group->addAction(&action, Qt::ToolButtonTextUnderIcon);
        RibbonButton* button = group->buttonByAction(&action);
        QVERIFY(button);
        QCOMPARE(button->defaultAction(), &action);
        QCOMPARE(group->controlByAction(&action)->button(), button);
        fixture.bar->setCurrentPageIndex(2);
        QVERIFY(button->isVisible() && button->width() > 10);
    }

    void narrowPageScrollsItsGroups()
    {
        Bar fixture;
        RibbonPage* page = fixture.bar->page(0);
        for (int g = 0; g < 6; ++g) {
            RibbonGroup* group = page->addGroup(QString());
            for (int i = 0; i < 4; ++i)
                group->addAction(QIcon(), QStringLiteral("Command %1").arg(i), Qt::ToolButtonTextUnderIcon);
        }
        fixture.bar->resize(300, fixture.bar->height());
        QTRY_VERIFY(page->canScrollRight());
        QVERIFY(!page->canScrollLeft());
        page->scrollBy(100000);
        QVERIFY(page->canScrollLeft());
        QVERIFY(!page->canScrollRight());
        fixture.bar->resize(3000, fixture.bar->height());
        QTRY_COMPARE(page->scrollOffset(), 0);
        QVERIFY(!page->canScrollLeft() && !page->canScrollRight());
    }

    // Once laid out, an idle bar posts nothing more: a page that answered its own layout request
    // with a new one would keep the program busy forever.
    void idlePageStopsLayingOut()
    {
        Bar fixture;
        RibbonPage* page = fixture.bar->page(0);
        RibbonGroup* group = page->addGroup(QString());
        QAction* action = group->addAction(QIcon(), QStringLiteral("Command"), Qt::ToolButtonTextUnderIcon);
        QTest::qWait(100);
        struct Counter : QObject {
            int requests = 0;
            bool eventFilter(QObject*, QEvent* event) override
            {
                requests += event->type() == QEvent::LayoutRequest;
                return false;
            }
        } counter;
        const QList<QWidget*> watched = page->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
        for (QWidget* w : watched)
            w->installEventFilter(&counter);
        page->installEventFilter(&counter);
        QTest::qWait(200);
        QCOMPARE(counter.requests, 0);

        // A control that grows still widens the row, once.
        action->setText(QStringLiteral("A much longer command text than before"));
        QTest::qWait(200);
        QVERIFY(counter.requests >= 1 && counter.requests <= 4);
        const int settled = counter.requests;
        QTest::qWait(200);
        QCOMPARE(counter.requests, settled);
    }

    // A bar on screen filled in one update is laid out when the update ends: its new tabs and
    // corner buttons are placed, and a page filled meanwhile, hidden, shows its commands when
    // turned to.
    void barFilledInOneUpdateIsLaidOutAtItsEnd()
    {
        Bar fixture(1);
        RibbonBar* bar = fixture.bar;
        bar->beginUpdate();
        QAction* search = bar->addAction(QIcon(), QStringLiteral("Search"), Qt::ToolButtonIconOnly);
        for (int i = 1; i < 4; ++i)
            bar->addPage(QStringLiteral("&Later %1").arg(i));
        RibbonGroup* group = bar->page(3)->addGroup(QString());
        QAction* command = group->addAction(QIcon(), QStringLiteral("Command"), Qt::ToolButtonTextUnderIcon);
        bar->endUpdate();
        QVERIFY(bar->cornerButton(search)->isVisible());
        QVERIFY(bar->cornerButton(search)->x() > bar->tabRect(3).right());
        QVERIFY(bar->tabRect(3).right() < bar->width());

        click(bar, bar->tabRect(3).center());
        QCOMPARE(bar->currentPageIndex(), 3);
        RibbonButton* button = group->buttonByAction(command);
        QVERIFY(button && button->isVisible() && button->width() > 10);
        QSignalSpy triggered(command, &QAction::triggered);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(triggered.count(), 1);
    }

    // A group's title shows under its commands; a group without one has no title at all.
    void groupTitleShowsUnderItsCommands()
    {
        Bar fixture;
        RibbonPage* page = fixture.bar->page(0);
        RibbonGroup* plain = page->addGroup(QString());
        plain->addAction(QIcon(), QStringLiteral("Plain"), Qt::ToolButtonTextUnderIcon);
        RibbonGroup* titled = page->addGroup(QStringLiteral("Tools"));
        QAction* action = titled->addAction(QIcon(), QStringLiteral("Rotate"), Qt::ToolButtonTextUnderIcon);
        QVERIFY(plain->findChildren<QLabel*>().isEmpty());
        auto* label = titled->findChild<QLabel*>();
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible());
        QCOMPARE(label->text(), QStringLiteral("Tools"));
        QTRY_VERIFY(label->y() >= titled->buttonByAction(action)->geometry().bottom());
        titled->setTitle(QString());
        QVERIFY(!label->isVisible());
        plain->setTitle(QStringLiteral("Later"));
        QTRY_VERIFY(plain->findChild<QLabel*>() && plain->findChild<QLabel*>()->isVisible());
    }

    void cornerActionsSitRightOfTheTabs()
    {
        Bar fixture;
        RibbonBar* bar = fixture.bar;
        QAction* search = bar->addAction(QIcon(), QStringLiteral("Search"), Qt::ToolButtonIconOnly);
        QAction* decoration = bar->addAction(QIcon(), QString(), Qt::ToolButtonTextBesideIcon);
        decoration->setEnabled(false);
        QCOMPARE(bar->cornerActions(), (QList<QAction*>{search, decoration}));
        QApplication::processEvents();
        QTRY_VERIFY(bar->cornerButton(decoration)->geometry().right() > bar->width() - 40);
        QVERIFY(bar->cornerButton(search)->x() < bar->cornerButton(decoration)->x());
        QVERIFY(bar->cornerButton(search)->x() > bar->tabRect(2).right());
        QVERIFY(bar->cornerButton(decoration)->isDecoration());
        QVERIFY(!bar->cornerButton(search)->isDecoration());

        QSignalSpy triggered(search, &QAction::triggered);
        QTest::mouseClick(bar->cornerButton(search), Qt::LeftButton);
        QCOMPARE(triggered.count(), 1);
        QVERIFY(bar->cornerButton(new QAction(bar)) == nullptr);
    }

    // The keyboard drives a page: the arrows move between its commands, Return and Space run the
    // focused one, Alt+Down and F4 open a split button's menu and Escape closes it; the arrows in
    // the tab row turn the pages, Alt and a title's letter opens its page.
    void keysDriveTheRibbon()
    {
        Bar fixture;
        RibbonBar* bar = fixture.bar;
        RibbonGroup* first = bar->page(0)->addGroup(QString());
        QAction* hand = first->addAction(QIcon(), QStringLiteral("Hand"), Qt::ToolButtonTextUnderIcon);
        hand->setCheckable(true);
        QMenu colours;
        colours.addAction(QStringLiteral("Yellow"));
        QAction* highlight =
            first->addAction(QIcon(), QStringLiteral("&Highlight"), Qt::ToolButtonTextUnderIcon, &colours);
        RibbonGroup* second = bar->page(0)->addGroup(QString());
        QAction* full = second->addAction(QIcon(), QStringLiteral("&Full Screen"), Qt::ToolButtonTextUnderIcon);
        QApplication::processEvents();
        QVERIFY(QTest::qWaitForWindowActive(&fixture.window));
        RibbonButton* handButton = first->buttonByAction(hand);
        handButton->setFocus(Qt::TabFocusReason);

        QTest::keyClick(handButton, Qt::Key_Space);
        QVERIFY(hand->isChecked());
        QTest::keyClick(handButton, Qt::Key_Right);
        RibbonButton* highlightButton = first->buttonByAction(highlight);
        QCOMPARE(QApplication::focusWidget(), highlightButton);
        // Across the group's end to the next group, and back.
        QTest::keyClick(highlightButton, Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), second->buttonByAction(full));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(QApplication::focusWidget(), highlightButton);

        QSignalSpy highlighted(highlight, &QAction::triggered);
        QTest::keyClick(highlightButton, Qt::Key_Return);
        QCOMPARE(highlighted.count(), 1);
        for (const auto& [key, modifiers] :
             {std::pair{Qt::Key_Down, Qt::AltModifier}, std::pair{Qt::Key_F4, Qt::NoModifier}}) {
            bool shown = false;
            QTimer::singleShot(0, &colours, [&] {
                shown = QTest::qWaitFor([&] { return colours.isVisible(); }, 5000);
                QTest::keyClick(&colours, Qt::Key_Escape);
            });
            QTest::keyClick(highlightButton, key, modifiers);
            QVERIFY2(shown, "the split button's menu did not open");
            QTRY_VERIFY(!colours.isVisible());
            // The offscreen platform leaves the closed menu the active window; a window manager
            // gives the activation back.
            QApplication::setActiveWindow(&fixture.window);
            highlightButton->setFocus(Qt::PopupFocusReason);
        }
        QCOMPARE(highlighted.count(), 1);

        // The arrows look along the page tabs; Return opens the one they are on.
        auto* tabs = bar->findChild<Qtitan::RibbonTabBar*>();
        tabs->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tabs, Qt::Key_Right);
        QCOMPARE(tabs->focusIndex(), 1);
        QCOMPARE(bar->currentPageIndex(), 0);
        QTest::keyClick(tabs, Qt::Key_Return);
        QCOMPARE(bar->currentPageIndex(), 1);
        QTest::keyClick(tabs, Qt::Key_Left);
        QTest::keyClick(tabs, Qt::Key_Space);
        QCOMPARE(bar->currentPageIndex(), 0);
        // Alt+Z opens "&Zoom"; Alt+H stays the titles' too: the commands ("&Highlight") take no letters.
        bar->addPage(QStringLiteral("&Zoom"));
        bar->addPage(QStringLiteral("&Hidden"));
        QTest::keyClick(highlightButton, Qt::Key_Z, Qt::AltModifier);
        QCOMPARE(bar->currentPageIndex(), 3);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_H, Qt::AltModifier);
        QCOMPARE(bar->currentPageIndex(), 4);
        QCOMPARE(highlighted.count(), 1);
    }

    void quickAccessBarKeepsCustomiseButtonLast()
    {
        Bar fixture;
        RibbonQuickAccessBar* quick = fixture.bar->quickAccessBar();
        QAction save(QStringLiteral("&Save"));
        QAction print(QStringLiteral("&Print..."));
        quick->addAction(&save);
        quick->addSeparator();
        quick->addAction(&print);
        QCOMPARE(quick->actions().last(), quick->actionCustomizeButton());
        quick->setActionVisible(&print, false);
        QVERIFY(!quick->isActionVisible(&print));
        QVERIFY(quick->isActionVisible(&save));
        quick->actionCustomizeButton()->setVisible(false);
        QVERIFY(!quick->widgetForAction(quick->actionCustomizeButton())->isVisible());
    }
};

QTEST_MAIN(TestRibbonKit)
#include "tst_ribbonkit.moc"
