/*
 * Builds a column of checkable icon buttons and turns button presses and calls from outside into
 * one signal that names the page to show, or 0 to hide the pane. The slot works on the press, when
 * the button still has its old checked state, and Qt toggles the button on release.
 * uncheckOthers() is what keeps at most one button checked. Arrow keys move the focus alone and
 * switch no page. setupUi() has to run first, because the rest of the constructor looks the
 * buttons up by name and by page.
 */
#include "navigation/NavigationBar.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "widgets/ButtonRoleAccessible.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

NavigationBar::NavigationBar(QWidget* parent) : QFrame(parent)
{
    setupUi();
    auto setButton = [this](const char* name, const QString& icon, const QString& tip) {
        // The name has to be one from the table in setupUi(), as the button found is used at once.
        auto* button = findChild<QPushButton*>(QLatin1String(name));
        button->setIcon(GuiUtil::icon(icon));
        button->setIconSize(QSize(20, 20));
        button->setToolTip(tip);
    };
    setButton("bookmarkBtn", QStringLiteral(":/img/NavigationBar/bookmark.svg"), QStringLiteral("Bookmarks"));
    setButton("thumbnailBtn", QStringLiteral(":/img/NavigationBar/thumbnail.svg"), QStringLiteral("Thumbnail"));
    setButton("annotBtn", QStringLiteral(":/img/NavigationBar/comment.svg"), QStringLiteral("Comment List"));
    // Hidden, and named all the same: assistive technology lists hidden controls too.
    m_buttons.value(PdfCommon::NaviLayout)->setAccessibleName(QStringLiteral("Layers"));
    m_buttons.value(PdfCommon::NaviAnnex)->setAccessibleName(QStringLiteral("Attachments"));
    m_buttons.value(PdfCommon::NaviLayout)->hide();
    m_buttons.value(PdfCommon::NaviAnnex)->hide();
    connect(m_buttonGroup, &QButtonGroup::buttonPressed, this, &NavigationBar::slotButtonGroupClicked);
    // Key presses go to the focused button and not to this frame, so each button is watched.
    for (QAbstractButton* button : m_buttonGroup->buttons())
        button->installEventFilter(this);
}

bool NavigationBar::eventFilter(QObject* watched, QEvent* event)
{
    auto* from = qobject_cast<QAbstractButton*>(watched);
    if (!from || event->type() != QEvent::KeyPress)
        return QFrame::eventFilter(watched, event);
    const auto* key = static_cast<QKeyEvent*>(event);
    const bool back = key->key() == Qt::Key_Up || key->key() == Qt::Key_Left;
    const bool on = key->key() == Qt::Key_Down || key->key() == Qt::Key_Right;
    // Arrows from the numeric keypad carry the keypad modifier and count too; with Ctrl, Shift or
    // Alt held the key is passed on.
    if ((!back && !on) || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier)
        return QFrame::eventFilter(watched, event);
    // Hidden buttons are stepped over: Down on the bookmark button (index 1) reaches the comment
    // button (index 2), although the hidden attachments button lies between them in the column.
    QList<QAbstractButton*> shown;
    for (QAbstractButton* button : m_buttonGroup->buttons()) {
        if (button->isVisible() && button->isEnabled())
            shown << button;
    }
    const qsizetype at = shown.indexOf(from);
    const qsizetype next = at + (back ? -1 : 1);
    // There is no wrapping: at the first or last button the focus stays where it is.
    if (at >= 0 && next >= 0 && next < shown.size()) {
        // The button the arrows reach is the column's Tab stop from now on.
        QAbstractButton* target = shown.at(next);
        target->setFocusPolicy(Qt::FocusPolicy(target->focusPolicy() | Qt::TabFocus));
        from->setFocusPolicy(Qt::FocusPolicy(from->focusPolicy() & ~Qt::TabFocus));
        target->setFocus(back ? Qt::BacktabFocusReason : Qt::TabFocusReason);
    }
    // The key is consumed at the ends as well, so the button's own arrow key handling does not
    // run.
    return true;
}

void NavigationBar::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("NavigationBar"));
    setWindowTitle(QStringLiteral("Form"));
    resize(40, 560);
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    auto* outer = new QHBoxLayout(this);
    outer->setObjectName(QStringLiteral("horizontalLayout"));
    outer->setSpacing(1);
    outer->setContentsMargins(0, 1, 0, 1);
    auto* widget = new QWidget(this);
    widget->setObjectName(QStringLiteral("widget"));
    outer->addWidget(widget);
    auto* column = new QVBoxLayout(widget);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(16);
    column->setContentsMargins(6, 8, 6, 0);
    m_buttonGroup = new QButtonGroup(this);
    m_buttonGroup->setObjectName(QStringLiteral("buttonGroup"));
    // An exclusive group would not let its checked button be unchecked, and a second press has to
    // close the pane.
    m_buttonGroup->setExclusive(false);
    // The order of this table is the order in the column and for the arrow keys; it differs from
    // the order of the page numbers.
    const struct {
        const char* name;
        PdfCommon::NaviPage page;
    } buttons[] = {{"thumbnailBtn", PdfCommon::NaviThumbnail},
                   {"bookmarkBtn", PdfCommon::NaviBookmark},
                   {"annexBtn", PdfCommon::NaviAnnex},
                   {"annotBtn", PdfCommon::NaviComment},
                   {"layoutBtn", PdfCommon::NaviLayout}};
    for (const auto& entry : buttons) {
        auto* button = new QPushButton(widget);
        button->setObjectName(QLatin1String(entry.name));
        button->setMinimumSize(28, 28);
        button->setMaximumSize(28, 28);
        button->setCheckable(true);
        ButtonRoleAccessible::setRole(button, QAccessible::PushButton);
        button->setAutoExclusive(false);
        button->setChecked(false);
        m_buttonGroup->addButton(button);
        m_buttons.insert(entry.page, button);
        column->addWidget(button);
    }
    // The spacer takes up the spare height and keeps the buttons at the top.
    column->addItem(new QSpacerItem(20, 326, QSizePolicy::Minimum, QSizePolicy::Expanding));
}

void NavigationBar::uncheckOthers(QAbstractButton* keep)
{
    for (QAbstractButton* button : m_buttonGroup->buttons()) {
        if (button != keep)
            button->setChecked(false);
    }
}

void NavigationBar::sendUsage(QAbstractButton* btn)
{
    const QString name = btn ? btn->objectName() : QString();
    QString action;
    if (name == QLatin1String("thumbnailBtn"))
        action = QStringLiteral("Thumbnail");
    else if (name == QLatin1String("bookmarkBtn"))
        action = QStringLiteral("Bookmark");
    else if (name == QLatin1String("annotBtn"))
        action = QStringLiteral("CommentList");
    // Buttons without an action above report nothing.
    if (!action.isEmpty())
        GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), action, QStringLiteral("Null"));
}

void NavigationBar::slotButtonGroupClicked(QAbstractButton* btn)
{
    const PdfCommon::NaviPage page = btn ? m_buttons.key(btn, PdfCommon::NaviNone) : PdfCommon::NaviNone;
    uncheckOthers(btn);
    // A button that is checked at the press belongs to the page on show, so this press closes the
    // pane. Starting unchecked, the first press on the bookmark button emits 1 and the release
    // checks it; the second press emits 0 and the release unchecks it.
    if (!btn || btn->isChecked()) {
        emit toSwitchNaviView(PdfCommon::NaviNone);
        if (!btn)
            return;
    } else {
        emit toSwitchNaviView(page);
    }
    sendUsage(btn);
}

void NavigationBar::slotHideNavi()
{
    uncheckOthers(nullptr);
    emit toSwitchNaviView(PdfCommon::NaviNone);
}

void NavigationBar::selectNaviPage(PdfCommon::NaviPage page)
{
    // Unlike a press, asking for the page already on show keeps it open, because the checked state
    // is not consulted.
    QAbstractButton* btn = page == PdfCommon::NaviNone ? nullptr : m_buttons.value(page, nullptr);
    if (!btn) {
        slotButtonGroupClicked(nullptr);
        return;
    }
    uncheckOthers(btn);
    emit toSwitchNaviView(page);
    sendUsage(btn);
    // No mouse release follows to toggle the button, so it is checked by hand. setChecked() does
    // not emit buttonPressed, so the slot is not run again.
    btn->setChecked(true);
}
