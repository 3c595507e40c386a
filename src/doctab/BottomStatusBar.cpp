/*
 * Implements the bar below the document: page navigation, zoom, page layout and fit mode. User
 * actions go to the view's motion object or out as signals on the controller's SignalCenter, and
 * the display follows the signals that come back, so changes made elsewhere show up here too.
 * Since writing to the fields would set off their own handlers, the update methods block signals
 * while they write. The menus are built from two tables whose order is also the code sent on the
 * signals. A null view is tolerated, but the controller and its SignalCenter must exist from
 * construction on.
 */
#include "doctab/BottomStatusBar.h"

#include "app/CommonValues.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "dunmoor/IDocumentView.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"
#include "widgets/MenuStyle.h"
#include "widgets/OvdComboBoxCheck.h"
#include "widgets/PanelStyle.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QShortcut>
#include <QSignalBlocker>
#include <QToolButton>

#include <algorithm>

namespace {

// The trailing slash is needed: file names from the mode tables are appended directly.
const QString kStatusIcons = QStringLiteral(":/img/ribbonbar/statusbar/");
const QString kAdjustScaleIcon = QStringLiteral(":/img/ribbonbar/statusbar/AdjustScale.svg");
const QString kCategory = QStringLiteral("BottomStatus");

// The text is marked for translation here and translated when the menu is built. The label is the
// untranslated name reported with usage events, and the shortcut is null for the page modes, which
// have none.
struct ModeEntry {
    const char* text;
    const char* icon;
    const char* label;
    const char* shortcut;
};

// Index = view type sent on sigChangeViewType.
constexpr ModeEntry kPageModes[] = {
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Single Page"), "SinglePage.svg", "SinglePage", nullptr},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Single Page Scrolling"), "SinglepageScrolling.svg", "SinglePageScrolling",
     nullptr},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Two Page"), "TwoPage.svg", "TwoPage", nullptr},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Two Page Scrolling"), "TwopageScrolling.svg", "TwoPageScrolling", nullptr},
};

// Index = fit view type sent on sigChangeFitViewType.
constexpr ModeEntry kReadModes[] = {
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Fit Height"), "FitHeight.svg", "FitHeight", "Ctrl+3"},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Fit Width"), "FitWidth.svg", "FitWidth", "Ctrl+2"},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Actual Size"), "ActualSize.svg", "ActualSize", "Ctrl+1"},
    {QT_TRANSLATE_NOOP("BottomStatusBar", "Fit Window"), "FitWindow.svg", "FitWindow", "Ctrl+0"},
};

// Must equal the length of both tables, as it is the bound checked before they are indexed.
constexpr int kModeCount = 4;

// Integers in general format ("150"), other values with two decimals ("12.50").
QString zoomNumberText(double value)
{
    // 150.0 equals its whole part and gives "150"; 12.5 does not and gives "12.50", and 33.333
    // gives "33.33".
    return qFuzzyCompare(value, double(qint64(value))) ? QString::number(value, 'g', 6)
                                                       : QString::number(value, 'f', 2);
}

// Gives -1 for a percentage that is not a listed step. The position doubles as the row in the zoom
// box, which is filled from the same list.
int zoomListIndex(double percent)
{
    return int(CommonValues::zoomSteps.indexOf(percent));
}

QIcon statusIcon(const char* file)
{
    return GuiUtil::icon(kStatusIcons + QLatin1String(file));
}

} // namespace

// setupUi must run first, since initConnections works on the widgets it makes.
BottomStatusBar::BottomStatusBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setupUi();
    initConnections();
    // Without this the window colour set below would not be painted behind the bar.
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::All, QPalette::Window, QColor(249, 250, 251));
    setPalette(pal);
}

// Adds the button at the end of the row, so the order of calls in setupUi is the order from left
// to right. An empty icon path leaves the button blank, as for the float button.
QPushButton* BottomStatusBar::addIconButton(const QString& name, const QString& icon)
{
    auto* button = new QPushButton(m_frame);
    button->setObjectName(name);
    button->setFixedSize(20, 20);
    button->setIconSize(QSize(20, 20));
    if (!icon.isEmpty())
        button->setIcon(GuiUtil::icon(icon));
    m_frame->layout()->addWidget(button);
    return button;
}

QFrame* BottomStatusBar::addSeparator(const QString& name)
{
    auto* line = new QFrame(m_frame);
    line->setObjectName(name);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setFixedSize(1, 12);
    m_frame->layout()->addWidget(line);
    return line;
}

void BottomStatusBar::setupUi()
{
    setObjectName(QStringLiteral("BottomStatusBar"));
    // Before the children: set after them, the sheet restyles each one at once.
    PanelStyle::apply(this);
    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_frame = new QFrame(this);
    outer->addWidget(m_frame);
    auto* layout = new QHBoxLayout(m_frame);
    layout->setObjectName(QStringLiteral("horizontalLayout"));
    layout->setSpacing(12);
    layout->setContentsMargins(16, 6, 16, 6);
    // This stretch and the one at the end share the spare width and keep the controls centred.
    layout->addStretch();

    m_floatBtn = addIconButton(QStringLiteral("bottomfloatBtu"), QString());
    addSeparator(QStringLiteral("bottomline"));
    m_homeBtn = addIconButton(QStringLiteral("bottomhome"), QStringLiteral(":/firstpage_svg"));
    m_previousBtn = addIconButton(QStringLiteral("bottomprevious"), QStringLiteral(":/prepage_svg"));
    m_pageNumber = new QLineEdit(m_frame);
    m_pageNumber->setObjectName(QStringLiteral("bottompageNumber"));
    m_pageNumber->setFixedSize(104, 20);
    m_pageNumber->setAlignment(Qt::AlignCenter);
    layout->addWidget(m_pageNumber);
    m_nextBtn = addIconButton(QStringLiteral("bottomnext"), QStringLiteral(":/nextpage_svg"));
    m_lastBtn = addIconButton(QStringLiteral("bottomlast"), QStringLiteral(":/lastpage_svg"));
    addSeparator(QStringLiteral("bottomline2"));

    m_zoomOutBtn = addIconButton(QStringLiteral("bottomzoomout"), QStringLiteral(":/zoomout_svg"));
    m_zoomBox = new OvdComboBoxCheck(m_frame);
    m_zoomBox->setObjectName(QStringLiteral("zoomComBox"));
    m_zoomBox->setFixedSize(104, 20);
    // Typed values must not become entries, or the rows would no longer line up with zoomSteps and
    // zoomListIndex would point at the wrong one.
    m_zoomBox->setInsertPolicy(QComboBox::NoInsert);
    m_zoomBox->setListWidth(128);
    QStringList entries;
    for (double percent : CommonValues::zoomSteps)
        entries << QString::number(percent, 'g', 6) + QLatin1Char('%');
    m_zoomBox->addCheckItems(entries);
    m_zoomEdit = new QLineEdit(m_zoomBox);
    // Makes the box editable and hands it the field. This has to come before setCompleter, which
    // needs a line edit to act on.
    m_zoomBox->setLineEdit(m_zoomEdit);
    // Inline completion would finish "8" as "8.33%" under the user's typing.
    m_zoomBox->setCompleter(nullptr);
    m_zoomBox->setShowCheckMark(true);
    layout->addWidget(m_zoomBox);
    m_zoomInBtn = addIconButton(QStringLiteral("bottomzoomin"), QStringLiteral(":/zoomin_svg"));
    addSeparator(QStringLiteral("bottomline3"));

    m_pageModeBtn = new QToolButton(m_frame);
    m_pageModeBtn->setObjectName(QStringLiteral("bottompageMode"));
    m_pageModeBtn->setPopupMode(QToolButton::InstantPopup);
    m_pageModeBtn->setFixedSize(20, 20);
    m_pageModeBtn->setIconSize(QSize(20, 20));
    // Stands in until a view type is chosen or announced, when updateModeButton or the menu
    // handler replaces it.
    m_pageModeBtn->setIcon(GuiUtil::icon(kStatusIcons + QStringLiteral("SinglepageScrolling.svg")));
    layout->addWidget(m_pageModeBtn);
    m_readModeBtn = new QToolButton(m_frame);
    m_readModeBtn->setObjectName(QStringLiteral("bottomreadMode"));
    m_readModeBtn->setPopupMode(QToolButton::InstantPopup);
    // Tab reaches it as well as a click: every command of the bar is in the keyboard's reach.
    m_readModeBtn->setFocusPolicy(Qt::StrongFocus);
    m_readModeBtn->setFixedSize(20, 20);
    m_readModeBtn->setIconSize(QSize(20, 20));
    m_readModeBtn->setIcon(GuiUtil::icon(kAdjustScaleIcon));
    layout->addWidget(m_readModeBtn);
    layout->addStretch();
}

void BottomStatusBar::initMenus()
{
    m_pageModeMenu = new QMenu(this);
    // QWidget::setStyle does not take ownership, so the style is made a child of its menu and is
    // deleted with it.
    auto* pageStyle = new MenuStyle;
    pageStyle->setParent(m_pageModeMenu);
    m_pageModeMenu->setStyle(pageStyle);
    // The position of an action becomes its mode code in slotPageModeClicked and updateModeButton,
    // so nothing else may be inserted into this menu ahead of these entries.
    for (const ModeEntry& entry : kPageModes)
        m_pageModeMenu->addAction(statusIcon(entry.icon), tr(entry.text));
    m_pageModeBtn->setMenu(m_pageModeMenu);

    m_readModeMenu = new QMenu(this);
    auto* readStyle = new MenuStyle;
    readStyle->setParent(m_readModeMenu);
    m_readModeMenu->setStyle(readStyle);
    for (const ModeEntry& entry : kReadModes) {
        QAction* action = m_readModeMenu->addAction(statusIcon(entry.icon), tr(entry.text));
        // The digit is not the mode code: Ctrl+3 is Fit Height with code 0, Ctrl+0 is Fit Window
        // with code 3.
        action->setShortcut(QKeySequence(QLatin1String(entry.shortcut)));
        action->setShortcutContext(Qt::WindowShortcut);
        // Held by the bar too, so the shortcuts act while the bar is shown, menu closed.
        addAction(action);
    }
    m_readModeBtn->setMenu(m_readModeMenu);
}

// The shortcuts call the same slots as the buttons. They are not tied to a button's enabled state,
// so a slot can run while its button is greyed out.
void BottomStatusBar::initShortcuts()
{
    const auto shortcut = [this](const QKeySequence& key, void (BottomStatusBar::*slot)()) {
        auto* made = new QShortcut(key, this);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, slot);
    };
    shortcut(QKeySequence(Qt::Key_Home), &BottomStatusBar::slotHomeClicked);
    shortcut(QKeySequence(QKeySequence::MoveToPreviousPage), &BottomStatusBar::slotPreviousClicked);
    shortcut(QKeySequence(QStringLiteral("Ctrl+Left")), &BottomStatusBar::slotPreviousClicked);
    shortcut(QKeySequence(QKeySequence::MoveToNextPage), &BottomStatusBar::slotNextClicked);
    shortcut(QKeySequence(QStringLiteral("Ctrl+Right")), &BottomStatusBar::slotNextClicked);
    shortcut(QKeySequence(Qt::Key_End), &BottomStatusBar::slotLastClicked);
    // Back and forward through the view history, as a browser goes (Alt+Left, Alt+Right).
    for (const bool back : {true, false}) {
        auto* made = new QShortcut(QKeySequence(back ? QKeySequence::Back : QKeySequence::Forward), this);
        made->setContext(Qt::WindowShortcut);
        connect(made, &QShortcut::activated, this, [this, back] {
            // Fetched when the key is pressed rather than captured, so the lambda keeps no pointer
            // to the hub.
            SignalCenter* hub = m_controller->signalCenter().data();
            if (back)
                emit hub->sigPreviosView();
            else
                emit hub->sigNextView();
        });
    }
}

void BottomStatusBar::initConnections()
{
    m_floatBtn->setToolTip(tr("Unpin"));
    m_floatBtn->setAccessibleName(tr("Unpin Status Bar"));
    m_homeBtn->setToolTip(tr("First Page"));
    m_previousBtn->setToolTip(tr("Previous Page"));
    m_nextBtn->setToolTip(tr("Next Page"));
    m_lastBtn->setToolTip(tr("Last Page"));
    m_zoomOutBtn->setToolTip(tr("Zoom Out"));
    m_zoomInBtn->setToolTip(tr("Zoom In"));
    // The fields and the two menu buttons show no words of their own; the menu buttons' tips
    // (the chosen entry) are their descriptions.
    m_pageNumber->setAccessibleName(tr("Page Number"));
    m_zoomBox->setAccessibleName(tr("Zoom"));
    m_zoomEdit->setAccessibleName(tr("Zoom"));
    m_pageModeBtn->setAccessibleName(tr("Page Layout"));
    m_readModeBtn->setAccessibleName(tr("Fit"));
    initShortcuts();
    // The menus have to exist before the connections below, which use their pointers.
    initMenus();

    connect(m_floatBtn, &QPushButton::clicked, this, &BottomStatusBar::signalBottomFloatBtnClicked);
    connect(m_homeBtn, &QPushButton::clicked, this, &BottomStatusBar::slotHomeClicked);
    connect(m_previousBtn, &QPushButton::clicked, this, &BottomStatusBar::slotPreviousClicked);
    connect(m_nextBtn, &QPushButton::clicked, this, &BottomStatusBar::slotNextClicked);
    connect(m_lastBtn, &QPushButton::clicked, this, &BottomStatusBar::slotLastClicked);
    connect(m_zoomOutBtn, &QPushButton::clicked, this, &BottomStatusBar::slotZoomOutClicked);
    connect(m_zoomInBtn, &QPushButton::clicked, this, &BottomStatusBar::slotZoomInClicked);
    connect(m_pageModeMenu, &QMenu::triggered, this, &BottomStatusBar::slotPageModeClicked);
    connect(m_pageModeMenu, &QMenu::aboutToShow, this, [this] {
        // Checked each time the menu opens, because the page count can change. Entries 2 and 3 are
        // the two-page layouts, which make no sense for a single page.
        const bool onePage = m_controller->documentInfo().pageCount() == 1;
        const QList<QAction*> actions = m_pageModeMenu->actions();
        actions.at(2)->setEnabled(!onePage);
        actions.at(3)->setEnabled(!onePage);
    });
    connect(m_readModeMenu, &QMenu::triggered, this, &BottomStatusBar::slotReadModeClicked);
    // Fires on Return and also when the field loses focus, so the slot has to cope with text the
    // user never edited.
    connect(m_pageNumber, &QLineEdit::editingFinished, this, &BottomStatusBar::slotBottompageNumberPressed);
    m_pageNumber->installEventFilter(this);
    connect(m_zoomEdit, &QLineEdit::textChanged, this, &BottomStatusBar::filterZoomText);
    connect(m_zoomEdit, &QLineEdit::editingFinished, this, [this] { setScale(m_zoomEdit->text()); });
    // Choosing an entry puts its text in the field, and setScale reads it from there. The field's
    // signals are held meanwhile, so text written during the change does not run through
    // filterZoomText.
    connect(m_zoomBox, &QComboBox::currentIndexChanged, this, [this] {
        const QSignalBlocker blocker(m_zoomEdit);
        setScale(m_zoomEdit->text());
    });

    SignalCenter* hub = m_controller->signalCenter().data();
    connect(hub, &SignalCenter::currentPageChanged, this, &BottomStatusBar::slotCurrentPageChanged);
    connect(hub, &SignalCenter::scaleChanged, this, &BottomStatusBar::updateZoomText);
    // The bar hears its own menu choices here as well; that merely sets the same icon again. The
    // flag says which of the two menus the code belongs to.
    connect(hub, &SignalCenter::sigChangeFitViewType, this, [this](int type) { updateModeButton(type, false); });
    connect(hub, &SignalCenter::sigChangeViewType, this, [this](int type) { updateModeButton(type, true); });
    connect(hub, &SignalCenter::pageCountChanged, this, &BottomStatusBar::slotTotalPageChanged);
}

// Looked up at each call rather than kept, and it may be null, so callers check it.
QSharedPointer<DocumentView> BottomStatusBar::view() const
{
    return DocumentView::of(m_controller);
}

void BottomStatusBar::sendEvent(const QString& action, const QString& label) const
{
    if (const auto dealer = GaDealer::instance())
        dealer->sendEvent(kCategory, action, label, false);
}

void BottomStatusBar::refresh()
{
    if (!view())
        return;
    updatePageNumberText();
    updateZoomText();
    updateNavigationButtons();
}

void BottomStatusBar::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // A show before the document is there does not count: the flag stays down and the next show
    // tries again. Once the bar has been filled, the signals keep it up to date.
    if (m_shownOnce || !m_controller->document())
        return;
    m_shownOnce = true;
    refresh();
}

int BottomStatusBar::shownPageNumber() const
{
    const QSharedPointer<DocumentView> v = view();
    const int total = v ? v->pageCount() : 0;
    // Turns the zero-based page into the number shown and keeps it in range: index 4 of 10 pages
    // gives 5. With no view or no pages the minimum is 0, and the outer max raises it to 1.
    return std::max(std::min(total, (v ? v->currentPage() : 0) + 1), 1);
}

void BottomStatusBar::updatePageNumberText()
{
    const QSharedPointer<DocumentView> v = view();
    if (!v)
        return;
    // Covers clearFocus below as well as setText: losing focus makes the field emit
    // editingFinished, which would call slotBottompageNumberPressed and come back here.
    const QSignalBlocker blocker(m_pageNumber);
    m_pageNumber->setText(QStringLiteral("%1/%2").arg(shownPageNumber()).arg(v->pageCount()));
    m_pageNumber->setAlignment(Qt::AlignCenter);
    m_pageNumber->clearFocus();
}

bool BottomStatusBar::eventFilter(QObject* watched, QEvent* event)
{
    // A click replaces "5/10" with a selected "5". The press is swallowed, as the field's own
    // handling would put the cursor down and drop the selection.
    if (watched == m_pageNumber && event->type() == QEvent::MouseButtonPress) {
        // The user types over the number at once.
        m_pageNumber->setText(QString::number(shownPageNumber()));
        m_pageNumber->selectAll();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BottomStatusBar::slotBottompageNumberPressed()
{
    const QSharedPointer<DocumentView> v = view();
    if (!v)
        return;
    // "5" gives index 4. An untouched "5/10" is not a number, so toInt returns 0, the index is -1
    // and no jump is made; the same check turns away 0 and numbers beyond the last page.
    const int page = m_pageNumber->text().trimmed().toInt() - 1;
    if (page >= 0 && page < v->pageCount())
        v->motion()->gotoPage(page, false);
    updateNavigationButtons();
    // Runs for refused input too, so the field goes back to the current page and total.
    updatePageNumberText();
}

// The index from the signal is not used; the number is read from the view, so every path shows the
// same source.
void BottomStatusBar::slotCurrentPageChanged(int pageIndex)
{
    Q_UNUSED(pageIndex)
    updatePageNumberText();
    updateNavigationButtons();
}

void BottomStatusBar::slotTotalPageChanged()
{
    updatePageNumberText();
}

// First and last are asked of the motion object rather than worked out from the page number here.
// Without a view the buttons keep their state.
void BottomStatusBar::updateNavigationButtons()
{
    const QSharedPointer<DocumentView> v = view();
    if (!v)
        return;
    const bool first = v->motion()->isFirstPage();
    const bool last = v->motion()->isLastPage();
    m_homeBtn->setEnabled(!first);
    m_previousBtn->setEnabled(!first);
    m_nextBtn->setEnabled(!last);
    m_lastBtn->setEnabled(!last);
}

void BottomStatusBar::slotHomeClicked()
{
    const QSharedPointer<DocumentView> v = view();
    // The Home key arrives here even when the button is disabled, so an empty document has to be
    // caught in the slot.
    if (!v || v->pageCount() <= 0)
        return;
    v->motion()->gotoPage(0, false);
    updateNavigationButtons();
    sendEvent(QStringLiteral("FirstPage"));
}

void BottomStatusBar::slotLastClicked()
{
    const QSharedPointer<DocumentView> v = view();
    if (!v || v->pageCount() <= 0)
        return;
    // Pages count from zero, so 10 pages give index 9; the check above keeps an empty document
    // from asking for page -1.
    v->motion()->gotoPage(v->pageCount() - 1, false);
    updateNavigationButtons();
    sendEvent(QStringLiteral("LastPage"));
}

void BottomStatusBar::slotNextClicked()
{
    if (const QSharedPointer<DocumentView> v = view()) {
        v->motion()->nextPage();
        // Refreshed after the move, so that arriving at the last page disables this button and
        // enables the way back.
        updateNavigationButtons();
    }
    sendEvent(QStringLiteral("NextPage"));
}

void BottomStatusBar::slotPreviousClicked()
{
    if (const QSharedPointer<DocumentView> v = view()) {
        v->motion()->previousPage();
        updateNavigationButtons();
    }
    sendEvent(QStringLiteral("PreviousPage"));
}

// Changes only the view. The new percentage reaches the field through scaleChanged and
// updateZoomText, as does that of slotZoomOutClicked.
void BottomStatusBar::slotZoomInClicked()
{
    if (const QSharedPointer<DocumentView> v = view())
        v->motion()->zoomIn();
    sendEvent(QStringLiteral("ZoomIn"));
}

void BottomStatusBar::slotZoomOutClicked()
{
    if (const QSharedPointer<DocumentView> v = view())
        v->motion()->zoomOut();
    sendEvent(QStringLiteral("ZoomOut"));
}

// Runs on each change of the field's text and holds the number between 1 and 6400: "7000" becomes
// "6400" and "0" becomes "1". An empty field and a lone "%" are let through, so the user can clear
// the number before typing another.
void BottomStatusBar::filterZoomText(const QString& text)
{
    if (text.isEmpty())
        return;
    const bool percent = text.contains(QLatin1Char('%'));
    QString number = text;
    number.remove(QLatin1Char('%'));
    if (percent && number.isEmpty())
        return;
    const double value = std::clamp(number.toDouble(), 1.0, 6400.0);
    QString shown = zoomNumberText(value);
    // Without the block, setText would emit textChanged and call this method again.
    const QSignalBlocker blocker(m_zoomEdit);
    if (percent) {
        shown += QLatin1Char('%');
        m_zoomEdit->setText(shown);
        // setText moves the cursor to the end. For "150%" it goes back to position 3, before the
        // sign, so the next digit joins the number.
        m_zoomEdit->setCursorPosition(int(shown.size()) - 1);
    } else if (shown != text) {
        // Rewritten only when the text differs; otherwise the cursor stays where the user has it.
        m_zoomEdit->setText(shown);
    }
}

// Takes the part before the percent sign, so "150%" and "150" both give a scale of 1.5.
void BottomStatusBar::setScale(const QString& text)
{
    const double percent = text.section(QLatin1Char('%'), 0, 0).toDouble();
    if (const int index = zoomListIndex(percent); index >= 0) {
        // Making the entry current would otherwise emit currentIndexChanged, whose handler calls
        // setScale again.
        const QSignalBlocker blocker(m_zoomBox);
        m_zoomBox->setCurrentIndex(index);
    }
    const QSharedPointer<DocumentView> v = view();
    if (!v)
        return;
    // The limits are those of filterZoomText as factors: 1 percent is 0.01 and 6400 percent is 64.
    const double scale = std::clamp(percent / 100.0, 0.01, 64.0);
    // editingFinished also comes when the field merely loses focus. If it reads "100%" and the
    // view is at 1.0, stopping here keeps the current fit mode from being replaced by free zoom.
    if (qFuzzyCompare(scale, v->scale()))
        return;
    v->motion()->setScale(scale, false);
    // A zoom typed or picked belongs to no fit mode. The signal returns to updateModeButton, which
    // puts the free-zoom icon on the fit button.
    emit m_controller->signalCenter()->sigChangeFitViewType(IDocumentView::FreeZoom);
}

void BottomStatusBar::updateZoomText()
{
    const QSharedPointer<DocumentView> v = view();
    if (!v)
        return;
    // A scale of 1.25 is 125 percent, shown as "125%".
    const double percent = v->scale() * 100.0;
    {
        // Between two entries no entry is ticked: the last one ticked is not the zoom any more.
        const QSignalBlocker blocker(m_zoomBox);
        const QSignalBlocker editBlocker(m_zoomEdit);
        if (const int index = zoomListIndex(percent); index >= 0)
            m_zoomBox->setItemChecked(index);
        else
            m_zoomBox->clearChecks();
    }
    // After the tick: making the entry current writes its own text into the field.
    {
        const QSignalBlocker blocker(m_zoomEdit);
        m_zoomEdit->setText(zoomNumberText(percent) + QLatin1Char('%'));
    }
    // The first and last steps are taken as the ends of the zoom range, so the list has to be kept
    // in ascending order.
    m_zoomOutBtn->setEnabled(!qFuzzyCompare(percent, CommonValues::zoomSteps.first()));
    m_zoomInBtn->setEnabled(!qFuzzyCompare(percent, CommonValues::zoomSteps.last()));
}

void BottomStatusBar::slotPageModeClicked(QAction* action)
{
    // The position in the menu is the view type sent and the index into kPageModes. An action from
    // elsewhere gives -1 and is ignored.
    const int index = int(m_pageModeMenu->actions().indexOf(action));
    if (index < 0 || index >= kModeCount)
        return;
    m_pageModeBtn->setIcon(action->icon());
    m_pageModeBtn->setToolTip(action->text());
    emit m_controller->signalCenter()->sigChangeViewType(index);
    sendEvent(QStringLiteral("BottomPageMode"), QLatin1String(kPageModes[index].label));
}

// Reached from the menu and from the Ctrl+0 to Ctrl+3 shortcuts, since both trigger the same
// actions.
void BottomStatusBar::slotReadModeClicked(QAction* action)
{
    const int index = int(m_readModeMenu->actions().indexOf(action));
    if (index < 0 || index >= kModeCount)
        return;
    m_readModeBtn->setIcon(action->icon());
    m_readModeBtn->setToolTip(action->text());
    emit m_controller->signalCenter()->sigChangeFitViewType(index);
    sendEvent(QStringLiteral("BottomScaleMode"), QLatin1String(kReadModes[index].label));
}

void BottomStatusBar::updateModeButton(int code, bool isViewType)
{
    // The menus hold the modes' icons, read once: an icon file parsed again at every open is time
    // before the first page shows.
    const QList<QAction*> modes = (isViewType ? m_pageModeMenu : m_readModeMenu)->actions();
    if (isViewType) {
        // Codes without a menu entry leave the icon as it is.
        if (code >= 0 && code < kModeCount && code < modes.size())
            m_pageModeBtn->setIcon(modes.at(code)->icon());
        return;
    }
    // Free zoom has no entry in the menu to borrow an icon from, so its icon is loaded at first
    // use and kept.
    if (code == IDocumentView::FreeZoom) {
        if (m_freeZoomIcon.isNull())
            m_freeZoomIcon = GuiUtil::icon(kAdjustScaleIcon);
        m_readModeBtn->setIcon(m_freeZoomIcon);
    } else if (code >= 0 && code < kModeCount && code < modes.size()) {
        m_readModeBtn->setIcon(modes.at(code)->icon());
    }
}

void BottomStatusBar::mousePressEvent(QMouseEvent* event)
{
    // The press point is recorded only while the bar floats. In a docked bar it stays null, and
    // mouseMoveEvent takes that as no drag.
    if (event->button() == Qt::LeftButton && m_floating)
        m_pressPos = event->position().toPoint();
    QWidget::mousePressEvent(event);
}

void BottomStatusBar::mouseMoveEvent(QMouseEvent* event)
{
    // Keeps the grabbed spot under the pointer. With the bar at (100, 200), pressed at (10, 5) and
    // the pointer now at (15, 5), the parent position is (115, 205), and less the press point the
    // bar moves to (105, 200).
    if ((event->buttons() & Qt::LeftButton) && !m_pressPos.isNull())
        move(mapToParent(event->position().toPoint()) - m_pressPos);
    QWidget::mouseMoveEvent(event);
}

void BottomStatusBar::mouseReleaseEvent(QMouseEvent* event)
{
    // A null point means no drag is under way, so the next move leaves the bar in place.
    m_pressPos = QPoint();
    QWidget::mouseReleaseEvent(event);
}
