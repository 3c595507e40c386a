/*
 * Assembles a document tab's ribbon and gives its page builders their shared helpers. The
 * constructor sets the look, then the quick-access bar, the tool group, the pages and the corner
 * actions, and connects the page-change handlers last. The helpers own the recurring choices:
 * actions are children of the bar, tools join one exclusive group, and big buttons and drop-down
 * menus get a common look. Triggered actions end in slots of this class or in signals of the
 * controller's signal center, and the center's signals come back to update the bar. Page numbers
 * used here are positions in the order the pages were added.
 */
#include "DocPageRibbonTabBar.h"

#include "annot/AnnotColorMenu.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "app/StartupPhase.h"
#include "doctab/StickerMenu.h"
#include "engine/DocBusinessController.h"
#include "pages/PageSelectWidget.h"
#include "ribbon/OvdPdfStyle.h"
#include "ribbon/RibbonButton.h"
#include "ribbon/RibbonGroup.h"
#include "ribbon/RibbonPage.h"
#include "widgets/EncryptWidget.h"
#include "widgets/MenuStyle.h"
#include "widgets/PreferencesDlg.h"
#include "widgets/ProPertiesWidget.h"

#include <QActionGroup>
#include <QApplication>
#include <QKeySequence>
#include <QMenu>
#include <QShowEvent>

namespace {
// 40 ms between ticks is 25 animation steps a second.
constexpr int kSyncAnimationMs = 40;

// The shared menu of the drop-down buttons: white, rounded, comfortable rows.
const char kMenuSheet[] =
    "QMenu { background: #FFFFFF; border: 1px solid #E1E4E8; border-radius: 6px; padding: 5px; }"
    "QMenu::item { padding: 6px 18px 6px 10px; border-radius: 4px; color: #262B33; }"
    "QMenu::item:selected { background: #EEF2F8; }"
    "QMenu::item:disabled { color: #A8ADB5; }"
    "QMenu::icon { padding-left: 8px; }"
    "QMenu::separator { height: 1px; background: #E6E8EB; margin: 4px 6px; }"
    "QMenu::indicator { width: 14px; height: 14px; padding-left: 4px; }";
} // namespace

// The controller must not be null, as it is dereferenced here without a check. The order matters:
// makeTool() adds to m_toolGroup, so the group has to exist before buildPages() runs.
DocPageRibbonTabBar::DocPageRibbonTabBar(QSharedPointer<DocBusinessController> controller, QWidget* parent)
    : Qtitan::RibbonBar(parent), m_controller(std::move(controller))
{
    // Registration lets these enums travel as arguments of queued signals and inside QVariant.
    qRegisterMetaType<ovd::TABLEPAGE>();
    qRegisterMetaType<ovd::AnnotationType>();
    beginUpdate();
    setupBar();
    buildQuickAccessBar();
    m_toolGroup = new QActionGroup(this);
    // At most one tool is checked, and triggering the checked tool again unchecks it, so "no tool"
    // is a valid state.
    m_toolGroup->setExclusionPolicy(QActionGroup::ExclusionPolicy::ExclusiveOptional);
    // QActionGroup::triggered follows a user's click or trigger(), not setChecked(), so checking a
    // tool from code does not run this slot.
    connect(m_toolGroup, &QActionGroup::triggered, this, &DocPageRibbonTabBar::slotCursorActionGroup);
    buildPages();
    buildCornerActions();
    connect(m_controller->signalCenter().data(), &SignalCenter::modeChanged, this,
            &DocPageRibbonTabBar::slotModeChanged);
    endUpdate();
    // The pages not shown make their buttons after the start, a group a turn: keyboard walks and
    // screen readers find every command before anyone turns to its page.
    for (int index = 0; index < pageCount(); ++index) {
        for (Qtitan::RibbonGroup* group : page(index)->groups())
            StartupPhase::later(group, [group] { group->build(); });
    }
    // Only the interval and the connection are prepared here; the timer is not started.
    m_syncAnimationTimer.setInterval(kSyncAnimationMs);
    connect(&m_syncAnimationTimer, &QTimer::timeout, this, &DocPageRibbonTabBar::onSyncAnimationTimeout);
    connect(m_controller->signalCenter().data(), &SignalCenter::cropFinish, this,
            &DocPageRibbonTabBar::slotCropFinish);

    // The index is taken before the change because currentPageIndex() gives the new page once
    // currentPageChanged arrives. Going from page 0 to page 2 stores 0, and the signal below then
    // carries 0. Connecting after the build keeps page changes made during construction away from
    // these handlers.
    connect(this, &RibbonBar::pageAboutToBeChanged, this, [this] { m_leftPageIndex = currentPageIndex(); });
    connect(this, &RibbonBar::currentPageChanged, this, [this](Qtitan::RibbonPage* page) {
        emit signalRibbonCurrentPageChanged(ovd::TABLEPAGE(m_leftPageIndex));
        onRibbonPageChanged(page);
    });
}

DocPageRibbonTabBar::~DocPageRibbonTabBar()
{
    // The timer and the connection end here, while the members are still alive; QObject's own
    // destructor would cut the connection only after they are gone. The QPointer test covers a
    // menu that was already destroyed.
    m_syncAnimationTimer.stop();
    // The sticker menu belongs to the process; only the connection goes with this bar.
    if (m_stickerMenu)
        disconnect(m_stickerMenu, nullptr, this, nullptr);
}

void DocPageRibbonTabBar::setupBar()
{
    setObjectName(QStringLiteral("RibbonBar"));
    setStyleSheet(QStringLiteral("background-color: #FFFFFF;"));
    setContextualTabsVisible(false);
    setTitleGroupsVisible(false);
    setMinimizationEnabled(true);
    setKeyTipsEnabled(false);
    setTabElideMode(Qt::ElideNone);
    // One style for every ribbon; it must outlive the menus the bars hand back on their way out.
    static QPointer<Qtitan::OvdPdfStyle> style;
    // The QPointer turns null when the application object deletes the style, so a later bar would
    // make a new one instead of using a dangling pointer. QWidget::setStyle() takes no ownership,
    // which is why the style needs qApp as its parent.
    if (!style) {
        style = new Qtitan::OvdPdfStyle;
        style->setParent(qApp);
    }
    setStyle(style);
    QFont font = QApplication::font();
    font.setPixelSize(12);
    setFont(font);
}

// The order of the addPage() calls fixes the page indexes. It must match ovd::TABLEPAGE, since
// that enum is passed to setCurrentPageIndex() and the stored index is cast back to it.
void DocPageRibbonTabBar::buildPages()
{
    buildHomePage(addPage(tr("&Home")));
    buildEditPage(addPage(tr("&Edit")));
    buildCommentPage(addPage(tr("&Comment")));
    buildConvertPage(addPage(tr("&Convert")));
    buildViewPage(addPage(tr("&View")));
    Qtitan::RibbonPage* pagePage = addPage(tr("Page"));
    pagePage->setObjectName(QStringLiteral("pagePage"));
    buildPagePage(pagePage);
    buildProtectPage(addPage(tr("Protect")));
}

void DocPageRibbonTabBar::buildCornerActions()
{
    m_minimizeAction = addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/quickbar/ribbonMin.png")),
                                 tr("ribbonMin"), Qt::ToolButtonIconOnly);
    m_minimizeAction->setToolTip(tr("Collapse the Ribbon"));
    connect(m_minimizeAction, &QAction::triggered, this, [this] {
        setMinimized(!isMinimized());
        // The state is read back after the toggle, so the icon and the tip show what the bar
        // really did.
        m_minimizeAction->setIcon(GuiUtil::icon(isMinimized()
                                                    ? QStringLiteral(":/img/ribbonbar/quickbar/open.png")
                                                    : QStringLiteral(":/img/ribbonbar/quickbar/ribbonMin.png")));
        m_minimizeAction->setToolTip(isMinimized() ? tr("Expand the Ribbon") : tr("Collapse the Ribbon"));
    });

    m_cloudIconFile = QStringLiteral(":/img/Cloud/sync-to-cloud.svg");
    m_cloudAction = addAction(GuiUtil::icon(m_cloudIconFile), QString(), Qt::ToolButtonIconOnly);
    m_cloudAction->setObjectName(QStringLiteral("cloudAction"));
    // Named once: the tip tells the state, and it changes.
    cornerButton(m_cloudAction)->setAccessibleName(tr("Cloud Sync"));
    connect(m_cloudAction, &QAction::triggered, this, &DocPageRibbonTabBar::onCloudActionTriggered);
    connect(m_controller.data(), &DocBusinessController::openFileFinish, this,
            &DocPageRibbonTabBar::onOpenFileFinished);
    connect(m_controller->signalCenter().data(), &SignalCenter::docModify, this, [this] {
        // A document without a cloud id has nothing to sync, so modifying it leaves the cloud
        // state alone.
        if (!m_controller->fileRecords().cloudFileId().isEmpty())
            setCloudSyncState(QStringLiteral("wait-sync"));
    });

    m_ocrDownloadAction =
        addAction(GuiUtil::icon(QStringLiteral(":/img/Ocr/ocrDowningAct.png")), QString(), Qt::ToolButtonIconOnly);
    cornerButton(m_ocrDownloadAction)->setAccessibleName(tr("OCR Download"));
    setOcrDownloadState(QStringLiteral("Hide"));
    connect(m_ocrDownloadAction, &QAction::triggered, this, &DocPageRibbonTabBar::onOcrDownloadActionTriggered);
    connectOcrDownload();

    m_searchAction =
        addAction(GuiUtil::icon(QStringLiteral(":/img/PdfSearch/search.png")), tr("Search"), Qt::ToolButtonIconOnly);
    m_searchAction->setShortcut(QKeySequence::Find);
    m_searchAction->setToolTip(tr("Search"));
    connect(m_searchAction, &QAction::triggered, this, [this] {
        // Home is made current before the signal goes out, so a directly connected receiver finds
        // the ribbon already there.
        setCurrentPageIndex(ovd::HomePage);
        emit m_controller->signalCenter()->searchBarShow();
    });

    m_aiAction = addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/page/aiIcon.svg")), tr("Orvendel AI"),
                           Qt::ToolButtonTextBesideIcon);
    connect(m_aiAction, &QAction::triggered, this, [this] {
        setCurrentPageIndex(ovd::HomePage);
        emit m_controller->signalCenter()->aiFrameShow();
    });

    QAction* end = addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/page/vector.png")), QString(),
                             Qt::ToolButtonTextBesideIcon);
    // Disabled, so it shows its picture but cannot be triggered.
    end->setEnabled(false);
}

// ---- helpers of the pages -------------------------------------------------------------------

QAction* DocPageRibbonTabBar::makeAction(const QString& icon, const QString& text)
{
    return new QAction(GuiUtil::icon(icon), text, this);
}

// Tools are made here rather than with makeAction() so that they are checkable and exclude one
// another through m_toolGroup.
QAction* DocPageRibbonTabBar::makeTool(const QString& icon, const QString& text)
{
    QAction* action = makeAction(icon, text);
    action->setCheckable(true);
    m_toolGroup->addAction(action);
    return action;
}

Qtitan::RibbonGroup* DocPageRibbonTabBar::addGroup(Qtitan::RibbonPage* page, int spacing)
{
    Qtitan::RibbonGroup* group = page->addGroup(QString());
    // A negative spacing keeps the group's own default, while 0 is applied as a real value.
    if (spacing >= 0)
        group->setSpacing(spacing);
    return group;
}

// Both actions must exist before this is called. Pages share the same QAction objects, so the
// checked state agrees wherever the buttons appear.
void DocPageRibbonTabBar::addCursorGroup(Qtitan::RibbonPage* page)
{
    Qtitan::RibbonGroup* group = addGroup(page);
    addBigButton(group, m_handAction);
    addBigButton(group, m_selectAction);
}

void DocPageRibbonTabBar::addBigButton(Qtitan::RibbonGroup* group, QAction* action, bool wrap, QMenu* menu,
                                       int popupMode)
{
    // A negative popupMode means MenuButtonPopup, a separate arrow beside the button. Other values
    // are cast directly: 0 is DelayedPopup and 2 is InstantPopup, which opens the menu on a press
    // anywhere.
    const auto mode = popupMode < 0 ? QToolButton::MenuButtonPopup : QToolButton::ToolButtonPopupMode(popupMode);
    group->addAction(action, Qt::ToolButtonTextUnderIcon, menu, mode);
    // The control can be looked up only after addAction() has put the action in the group.
    Qtitan::RibbonControl* control = group->controlByAction(action);
    for (const auto size : {Qtitan::RibbonControlSizeDefinition::GroupLarge, Qtitan::RibbonControlSizeDefinition::GroupMedium,
                            Qtitan::RibbonControlSizeDefinition::GroupSmall})
        control->sizeDefinition(size)->setImageSize(Qtitan::RibbonControlSizeDefinition::ImageLarge);
    // Wrapping is set for the large size only; the image size above is set for all three.
    control->sizeDefinition(Qtitan::RibbonControlSizeDefinition::GroupLarge)->setWordWrap(wrap);
}

QMenu* DocPageRibbonTabBar::makeDropMenu(QWidget* parent)
{
    auto* menu = new QMenu(parent);
    menu->setStyle(new MenuStyle(menu));
    menu->setStyleSheet(QString::fromLatin1(kMenuSheet));
    return menu;
}

void DocPageRibbonTabBar::sendEvent(const QString& category, const QString& action, const QString& label) const
{
    GaDealer::instance()->sendEvent(category, action, label, false);
}

QString DocPageRibbonTabBar::documentPath() const
{
    return m_controller->documentInfo().path();
}

// ---- frame ----------------------------------------------------------------------------------

void DocPageRibbonTabBar::wheelEvent(QWheelEvent* event)
{
    // Neither passed to the base class nor ignored: a wheel event starts out accepted, so it also
    // stops here instead of reaching the parent widget.
    Q_UNUSED(event);
}

void DocPageRibbonTabBar::showEvent(QShowEvent* event)
{
    // A show without a loaded document leaves the flag at 0, so the next show tests again.
    if (!m_firstShowDone && m_controller->document())
        m_firstShowDone = 1;
    Qtitan::RibbonBar::showEvent(event);
}

void DocPageRibbonTabBar::slotPageChange(ovd::TABLEPAGE page)
{
    setCurrentPageIndex(page);
}

// The bar keeps ownership, so callers must not delete the widget; the result is null until it has
// been made.
PageSelectWidget* DocPageRibbonTabBar::getPageSelectWidget()
{
    return m_pageSelectWidget.data();
}

AnnotColorMenu* DocPageRibbonTabBar::colorMenu(int kind) const
{
    // Kinds start at 1 and the array at 0: Highlight (1) reads slot 0 and Tilde (4) slot 3, while
    // 0 or 5 gives null. A valid kind also gives null while its menu is not yet made.
    return kind >= ovd::Highlight && kind <= ovd::Tilde ? m_colorMenus[kind - 1].data() : nullptr;
}
