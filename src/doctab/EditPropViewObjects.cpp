// The object section of the edit properties panel: image buttons, angle field and the align and
// distribute boxes with their menus.

#include "doctab/EditPropView.h"

#include "app/Framework.h"
#include "app/GuiUtil.h"
#include "app/SignalCenter.h"
#include "doctab/EditAngleValidator.h"
#include "widgets/AdjustCombo.h"
#include "widgets/ClickableLineEdit.h"
#include "widgets/IconSizeProxyStyle.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

const QString kIconPath = QStringLiteral(":/img/DocumentManager/EditMode/%1");

// One row feeds both the menu entry and the signal it sends. The kind goes out unchanged through
// sendAlign or sendDistribute, and its meaning depends on the table: 0 is Align Left in one and
// Horizontally in the other. menuIcon is drawn in the menu, while boxIcon travels as the action's
// data so that the box can show the choice afterwards.
struct MenuEntry {
    int kind;
    const char* text;
    const char* menuIcon;
    const char* boxIcon;
    // Entries that need more than this many selected objects.
    int needsMoreThan;
};

// Menu order; "Center Page" is kind 6 and comes last.
constexpr MenuEntry kAlignEntries[] = {
    {0, QT_TRANSLATE_NOOP("EditPropView", "Align Left"), "objLeftAlign.png", "hobjLeftAlign.png", 1},
    {1, QT_TRANSLATE_NOOP("EditPropView", "Align Right"), "objRightAlign.png", "hobjRightAlign.png", 1},
    {2, QT_TRANSLATE_NOOP("EditPropView", "Align Top"), "objTopAlign.png", "hobjTopAlign.png", 1},
    {3, QT_TRANSLATE_NOOP("EditPropView", "Align Bottom"), "objBottomAlign.png", "hobjBottomAlign.png", 1},
    {4, QT_TRANSLATE_NOOP("EditPropView", "Align Horizontal Center"), "objHCenterAlign.png", "hobjHCenterAlign.png",
     1},
    {5, QT_TRANSLATE_NOOP("EditPropView", "Align Vertical Center"), "objVCenterAlign.png", "hobjVCenterAlign.png", 1},
    {7, QT_TRANSLATE_NOOP("EditPropView", "Center Page Horizontally"), "objPageHAlign.png", "hobjPageHAlign.png",
     -1},
    {8, QT_TRANSLATE_NOOP("EditPropView", "Center Page Vertically"), "objPageVAlign.png", "hobjPageVAlign.png", -1},
    {6, QT_TRANSLATE_NOOP("EditPropView", "Center Page"), "objPageCenterAlign.png", "hobjPageCenterAlign.png", -1},
};

// Spacing out needs a middle object, so both entries ask for more than 2: they are disabled for
// two selected objects and enabled from three on.
constexpr MenuEntry kDistributeEntries[] = {
    {0, QT_TRANSLATE_NOOP("EditPropView", "Horizontally"), "averageHSpace.png", "haverageHSpace.png", 2},
    {1, QT_TRANSLATE_NOOP("EditPropView", "Vertically"), "averageVSpace.png", "haverageVSpace.png", 2},
};

QString iconPath(const char* file)
{
    return kIconPath.arg(QLatin1String(file));
}

QSharedPointer<QAction> iconAction(const QString& path)
{
    // The action has no text and no parent, so the QSharedPointer alone decides how long it lives.
    return QSharedPointer<QAction>::create(GuiUtil::icon(path), QString());
}

// Shared styles, made on first use and kept for the process.
QStyle* lineEditStyle()
{
    static IconSizeProxyStyle* style = new IconSizeProxyStyle(nullptr, 28);
    return style;
}

// The first call makes both styles, whichever menu asks. QWidget::setStyle takes no ownership, so
// one style can serve each new menu of its sort and outlive it.
QStyle* menuStyle(bool align)
{
    static IconSizeProxyStyle* alignStyle = new IconSizeProxyStyle(nullptr, 20);
    static IconSizeProxyStyle* distributeStyle = new IconSizeProxyStyle(nullptr, 20);
    return align ? alignStyle : distributeStyle;
}

} // namespace

// Builds the title and two rows, and fills the members that the slots and showBoxAction use, so it
// has to run before any of them. Widgets made without a parent get one when their layout is
// installed or they are added to it; the returned section itself still has none, so the caller has
// to place it.
QWidget* EditPropView::buildObjectSection()
{
    auto* section = new QWidget;
    auto* layout = new QVBoxLayout(section);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    m_rotateLeftBtn = makeButton(QStringLiteral("m_leftRatotionImageBtn"));
    m_rotateRightBtn = makeButton(QStringLiteral("m_rightRatotionImageBtn"));
    m_hFlipBtn = makeButton(QStringLiteral("m_horizontalFlipImageBtn"));
    m_vFlipBtn = makeButton(QStringLiteral("m_verticalFlipImageBtn"));
    m_replaceBtn = makeButton(QStringLiteral("m_replaceImageBtn"));
    m_imageRow1 = new QWidget;
    m_imageRow1->setFixedHeight(44);
    auto* row1 = new QHBoxLayout(m_imageRow1);
    row1->setContentsMargins(0, 0, 0, 0);
    row1->setSpacing(0);
    // makeLine is called once per separator because a widget can sit at just one place in a
    // layout.
    const QList<QWidget*> row1Widgets{m_rotateLeftBtn,
                                      m_rotateRightBtn,
                                      makeLine(QStringLiteral("editImageLine"), QSize(1, 16)),
                                      m_hFlipBtn,
                                      m_vFlipBtn,
                                      makeLine(QStringLiteral("editImageLine"), QSize(1, 16)),
                                      m_replaceBtn};
    for (QWidget* w : row1Widgets) {
        row1->addWidget(w);
        row1->addSpacing(8);
    }
    row1->addStretch();

    // Each box has an enabled and a disabled icon. popupBoxMenu replaces the enabled one with the
    // last choice; the disabled one stays as made here. Nothing is shown yet: that happens when a
    // slot calls showBoxAction.
    m_alignAction = iconAction(iconPath("hobjLeftAlign.png"));
    m_alignDisabledAction = iconAction(iconPath("hobjLeftAlign-disabled.png"));
    m_distributeAction = iconAction(iconPath("haverageHSpace.png"));
    m_distributeDisabledAction = iconAction(iconPath("haverageHSpace-disabled.png"));
    m_alignBox = new AdjustCombo;
    m_distributeBox = new AdjustCombo;
    setupObjectBox(m_alignBox, QStringLiteral("objAlignCombo"));
    setupObjectBox(m_distributeBox, QStringLiteral("objDistributeCombo"));
    m_row2Line = makeLine(QStringLiteral("editImageLine"), QSize(1, 16));
    m_angleLabel = new QLabel;
    m_angleLabel->setObjectName(QStringLiteral("m_angleLabel"));
    m_angleLabel->setFixedSize(28, 28);
    m_angleEdit = new QLineEdit(QStringLiteral("0"));
    m_angleEdit->setObjectName(QStringLiteral("m_angleLineEdit"));
    m_angleEdit->setFixedSize(80, 28);
    // The line edit does not own its validator, so the validator is made its child and is deleted
    // with it.
    m_angleEdit->setValidator(new EditAngleValidator(0, 359, m_angleEdit));
    m_imageRow2 = new QWidget;
    m_imageRow2->setFixedHeight(44);
    auto* row2 = new QHBoxLayout(m_imageRow2);
    row2->setContentsMargins(0, 0, 0, 0);
    row2->setSpacing(0);
    row2->addWidget(m_alignBox);
    row2->addSpacing(8);
    row2->addWidget(m_distributeBox);
    row2->addSpacing(8);
    row2->addWidget(m_row2Line);
    row2->addSpacing(8);
    row2->addWidget(m_angleLabel);
    row2->addSpacing(8);
    row2->addWidget(m_angleEdit);
    row2->addStretch();

    layout->addWidget(makeLabel(tr("Object"), QStringLiteral("objectTitle")));
    layout->addWidget(m_imageRow1);
    layout->addWidget(m_imageRow2);
    return section;
}

// Sets up a combo box that serves as an icon button. It is editable because only then does it have
// a line edit to carry the icon, and the line edit is read-only so that nobody can type into it.
void EditPropView::setupObjectBox(AdjustCombo* box, const QString& name)
{
    box->setObjectName(name);
    box->setFixedSize(50, 28);
    box->setEditable(true);
    box->setInsertPolicy(QComboBox::NoInsert);
    auto* edit = new ClickableLineEdit;
    edit->setObjectName(QStringLiteral("clickableLineEdit"));
    edit->setReadOnly(true);
    edit->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    edit->setTextMargins(0, 0, 0, 0);
    // The combo box takes ownership of this edit and deletes the one that setEditable made.
    box->setLineEdit(edit);
    edit->setStyle(lineEditStyle());
    box->setIconSize(QSize(28, 28));
}

// Leaves exactly one icon in the box. The line edit does not own the action, and a destroyed
// QAction removes itself from its widgets, so the caller must keep the pointer in a member or the
// icon vanishes.
void EditPropView::showBoxAction(AdjustCombo* box, const QSharedPointer<QAction>& action)
{
    QLineEdit* edit = box->lineEdit();
    // actions() returns a copy of the list, so removing entries inside the loop does not disturb
    // it.
    for (QAction* shown : edit->actions())
        edit->removeAction(shown);
    edit->addAction(action.data(), QLineEdit::LeadingPosition);
}

// Images are counted only when the panel shows the image kind; every other kind, the mixed one
// included, uses the block count.
int EditPropView::selectedCount() const
{
    const EditAnswers& answers = m_hub->editAnswers();
    return m_visibleType == VisibleImage ? answers.selectedImageCount() : answers.selectedBlockCount();
}

// Passes the table's kind on to the text or the image signal. With any other visible kind nothing
// is sent.
void EditPropView::sendAlign(int kind)
{
    // The panel's kind when the entry fires, not when the menu was made.
    if (m_visibleType == VisibleText)
        emit m_hub->editObjAlignChange(kind);
    else if (m_visibleType == VisibleImage)
        emit m_hub->signalImageAlign(kind);
}

// Picks the signal as sendAlign does, but the number comes from the distribute table, where 1 is
// Vertically and not Align Right.
void EditPropView::sendDistribute(int kind)
{
    if (m_visibleType == VisibleText)
        emit m_hub->editObjDistributeChange(kind);
    else if (m_visibleType == VisibleImage)
        emit m_hub->signalImageDistribute(kind);
}

// Makes a new menu on each call, so the enabled entries fit the selection at that moment. The
// result is null when the visible kind is outside the accepted range, so callers must test it. The
// menu owns its actions, and the caller must hold the pointer for as long as the menu is open.
QSharedPointer<QMenu> EditPropView::alignMenu()
{
    if (m_visibleType < VisibleNone || m_visibleType > VisibleTextAndImage)
        return {};
    const int count = selectedCount();
    auto made = QSharedPointer<QMenu>::create();
    made->setStyle(menuStyle(true));
    for (const MenuEntry& entry : kAlignEntries) {
        QAction* action = made->addAction(GuiUtil::icon(iconPath(entry.menuIcon)), tr(entry.text));
        // popupBoxMenu reads this path back from the chosen action to build the box's icon.
        action->setData(iconPath(entry.boxIcon));
        // With one object selected, Align Left fails 1 > 1 and is disabled. The page entries carry
        // -1, so they pass even for a count of 0.
        action->setEnabled(count > entry.needsMoreThan);
        const int kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind] { sendAlign(kind); });
    }
    made->adjustSize();
    return made;
}

// Follows the same steps and the same null rule as alignMenu, with the distribute table, style and
// signal.
QSharedPointer<QMenu> EditPropView::distributeMenu()
{
    if (m_visibleType < VisibleNone || m_visibleType > VisibleTextAndImage)
        return {};
    const int count = selectedCount();
    auto made = QSharedPointer<QMenu>::create();
    made->setStyle(menuStyle(false));
    for (const MenuEntry& entry : kDistributeEntries) {
        QAction* action = made->addAction(GuiUtil::icon(iconPath(entry.menuIcon)), tr(entry.text));
        action->setData(iconPath(entry.boxIcon));
        action->setEnabled(count > entry.needsMoreThan);
        const int kind = entry.kind;
        connect(action, &QAction::triggered, this, [this, kind] { sendDistribute(kind); });
    }
    made->adjustSize();
    return made;
}

// Opens the menu and, after a choice, updates the box's icon. The command itself is sent by the
// entry's triggered connection, which has already run when exec returns, so nothing is emitted
// here.
void EditPropView::popupBoxMenu(AdjustCombo* box, bool align)
{
    box->hidePopup();
    // This local pointer keeps the menu and its actions alive through exec and the reading of the
    // chosen entry.
    const QSharedPointer<QMenu> menu = align ? alignMenu() : distributeMenu();
    if (!menu)
        return;
    // Below the box, or above it where the screen ends.
    const QPoint anchor = box->mapToGlobal(QPoint(0, 0));
    // For a 28 pixel high box at y 900 the menu starts at 928. If it does not fit and its hint is
    // 200 high, it starts at 700, so its lower edge meets the top of the box.
    QPoint at = anchor + QPoint(0, box->height());
    if (!Framework::instance()->isRectOnScreen(QRect(at, menu->sizeHint())))
        at = anchor - QPoint(0, menu->sizeHint().height());
    // exec blocks until the menu closes and returns null when it is dismissed without a choice;
    // the old icon then stays.
    QAction* chosen = menu->exec(at);
    if (!chosen)
        return;
    // The chosen action dies with the menu, so the box gets an action of its own. Storing it in
    // the member keeps it alive and lets the enable slots bring the last choice back after a
    // disabled spell.
    QSharedPointer<QAction> current = iconAction(chosen->data().toString());
    if (align)
        m_alignAction = current;
    else
        m_distributeAction = current;
    showBoxAction(box, current);
}

// The count is not needed here, since alignMenu asks for the current one whenever it builds a
// menu.
void EditPropView::onEditImageAlign(bool bEnable, int nCount)
{
    Q_UNUSED(nCount)
    m_alignBox->setEnabled(bEnable);
    showBoxAction(m_alignBox, bEnable ? m_alignAction : m_alignDisabledAction);
}

// Swaps the icon in both directions, unlike onEditImageDistribute.
void EditPropView::onEditDistributeEnableChange(bool bEnable)
{
    m_distributeBox->setEnabled(bEnable);
    showBoxAction(m_distributeBox, bEnable ? m_distributeAction : m_distributeDisabledAction);
}

// Disabling through this slot leaves the icon that is already in the box; only enabling sets one.
void EditPropView::onEditImageDistribute(bool bEnable)
{
    m_distributeBox->setEnabled(bEnable);
    if (bEnable)
        showBoxAction(m_distributeBox, m_distributeAction);
}
