/*
 * Builds a fixed-size frame around one content widget and reports button presses as signals
 * instead of acting on them. setContent() places the content between title and bottom bar;
 * setBottomWidget() has to come before setButtons(), which decides from what the bar holds whether
 * it shows. Each of these steps works out the frame's size again. Clicks in the bar, Return and
 * Escape end in SigDialogBtn or SigDialogClose, while a close asked for by the window system goes
 * straight to the content through handleButton().
 */
#include "widgets/BaseDialog.h"

#include "qwk/WidgetWindowAgent.h"
#include "widgets/AbsDialogWidget.h"
#include "widgets/WindowAccessible.h"

#include <QButtonGroup>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QToolButton>
#include <QVBoxLayout>

namespace {
constexpr int kButtonHeight = 32;

// A hairline around the whole frame, drawn above the content (which would hide a border drawn
// by the frame itself); it takes no mouse input.
class FrameOutline final : public QWidget {
public:
    explicit FrameOutline(QWidget* frame) : QWidget(frame)
    {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setObjectName("DlgOutline");
        // The outline is in no layout, so it learns the frame's size by watching its events.
        frame->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == parent() && (event->type() == QEvent::Resize || event->type() == QEvent::Show)) {
            setGeometry(parentWidget()->rect());
            // Raised again each time, so that a child added to the frame since then cannot cover
            // the line.
            raise();
        }
        // Watches only: the frame must still get the event.
        return false;
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setPen(QColor(0xC9, 0xCD, 0xD4));
        // A one pixel pen draws a rectangle one pixel wider and higher than its size, so without
        // the -1 the right and bottom lines would fall outside the widget.
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }
};
constexpr int kButtonMinWidth = 88;
constexpr int kButtonPadding = 32;
} // namespace

BaseDialog::BaseDialog(QWidget* parent) : QWidget(parent)
{
    setObjectName("BaseDialog");
    WindowAccessible::install();
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::CustomizeWindowHint | Qt::WindowCloseButtonHint);
    setAttribute(Qt::WA_StyledBackground, true);
    // Holds until a content is set; from then on updateFrameSize() derives the size from it.
    setFixedSize(1024, 768);

    auto* outer = new QHBoxLayout(this);
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);
    m_mainWidget = new QWidget(this);
    m_mainWidget->setObjectName("BaseDialogMain");
    m_mainWidget->setAttribute(Qt::WA_StyledBackground, true);
    outer->addWidget(m_mainWidget);

    m_mainLayout = new QVBoxLayout(m_mainWidget);
    m_mainLayout->setSpacing(0);
    m_mainLayout->setContentsMargins(0, 0, 0, 0);

    m_titleLabel = new QLabel(m_mainWidget);
    m_titleLabel->setObjectName("DlgTitle");
    m_titleLabel->setFixedHeight(m_titleHeight);
    m_titleLayout = new QHBoxLayout(m_titleLabel);
    m_titleLayout->setSpacing(0);
    m_titleLayout->setContentsMargins(0, 0, 10, 0);
    m_closeBtn = new QToolButton(m_titleLabel);
    m_closeBtn->setObjectName("DlgCloseBtn");
    m_closeBtn->setAccessibleName(tr("Close"));
    m_closeBtn->setFixedSize(20, 20);
    m_closeBtn->setFocusPolicy(Qt::NoFocus);
    m_titleLayout->addWidget(m_closeBtn, 0, Qt::AlignRight);
    m_mainLayout->addWidget(m_titleLabel);

    m_bottomBar = new QWidget(m_mainWidget);
    initBottomBar();
    m_mainLayout->addWidget(m_bottomBar);

    connect(m_closeBtn, &QToolButton::clicked, this, &BaseDialog::SigDialogClose);

    new FrameOutline(this);
    m_windowAgent = new QWK::WidgetWindowAgent(this);
    m_windowAgent->setup(this);
    // The agent needs its window from setup() before it can take the title bar and the close
    // button.
    m_windowAgent->setTitleBar(m_titleLabel);
    m_windowAgent->setSystemButton(QWK::WidgetWindowAgent::Close, m_closeBtn);
}

BaseDialog::~BaseDialog()
{
    // The content belongs to its caller; never let the widget tree delete it.
    takeContent();
}

// Makes a button for each standard id at once; setButtons() later deletes those a dialog does not
// want.
void BaseDialog::initBottomBar()
{
    m_bottomBar->setFixedHeight(m_bottomBarHeight);
    m_bottomBar->setObjectName("BottomDlg");
    m_bottomBar->setAttribute(Qt::WA_StyledBackground, true);
    m_buttonGroup = new QButtonGroup(m_bottomBar);
    // One connection serves the whole group, custom buttons added later included.
    connect(m_buttonGroup, &QButtonGroup::idClicked, this, &BaseDialog::SigDialogBtn);

    m_bottomLayout = new QHBoxLayout(m_bottomBar);
    m_bottomLayout->setSpacing(0);
    m_bottomLayout->setContentsMargins(24, 0, 24, 24);
    // Pushes the buttons to the right. It is item 0 of the bar until setBottomWidget() puts a
    // widget before it, which is how setButtons() tells the two cases apart.
    m_bottomLayout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_buttonRow = new QHBoxLayout();
    m_buttonRow->setSpacing(12);
    m_buttonRow->setContentsMargins(0, 0, 0, 0);
    m_bottomLayout->addLayout(m_buttonRow);

    // The order here is the order on screen, from left to right.
    const struct {
        const char* text;
        int id;
    } standard[] = {{QT_TR_NOOP("OK"), Ok},         {QT_TR_NOOP("Yes"), Yes},       {QT_TR_NOOP("Apply"), Apply},
                    {QT_TR_NOOP("Retry"), Retry},   {QT_TR_NOOP("Rename"), Rename}, {QT_TR_NOOP("Cancel"), Cancel},
                    {QT_TR_NOOP("No"), No}};
    // addButton() uses the shown text as object name; the untranslated one replaces it, so that
    // the name is the same in every language.
    for (const auto& b : standard)
        addButton(tr(b.text), b.id)->setObjectName(QString::fromLatin1(b.text));
}

QPushButton* BaseDialog::addButton(const QString& text, int id)
{
    auto* btn = new QPushButton(text, m_bottomBar);
    const int textWidth = QFontMetrics(font()).boundingRect(text).width();
    // A text 40 px wide gives 72, raised to the minimum of 88; one of 100 px gives 132.
    btn->setFixedWidth(qMax(kButtonMinWidth, textWidth + kButtonPadding));
    btn->setFixedHeight(kButtonHeight);
    btn->setObjectName(text);
    m_buttonGroup->addButton(btn, id);
    m_buttonRow->addWidget(btn);
    return btn;
}

// Takes the frame's size, title and modality from the content as they are now, so the content
// needs them set beforehand; nothing here follows a later change.
bool BaseDialog::setContent(const QSharedPointer<AbsDialogWidget>& content)
{
    if (!content)
        return false;
    if (m_content) {
        m_content->hide();
        // Drops both connections made below, so a replaced content can no longer enable buttons or
        // report presses here.
        disconnect(m_content.data(), nullptr, this, nullptr);
        m_mainLayout->removeWidget(m_content.data());
    }
    m_content = content;
    // The content before may have disabled it through SlotBtnEnable().
    m_closeBtn->setEnabled(true);
    connect(content.data(), &AbsDialogWidget::SigButtonEnable, this, &BaseDialog::SlotBtnEnable);
    // Lets the content report a button id as if that button had been clicked.
    connect(content.data(), &AbsDialogWidget::SigDialogBtn, this, &BaseDialog::SigDialogBtn);
    updateFrameSize();
    setWindowTitle(content->windowTitle());
    m_titleLabel->setText(content->windowTitle());
    setWindowModality(content->windowModality());
    content->setObjectName("DialogMain");
    // Index 1 lies between the title at 0 and the bottom bar, which moves to 2. The layout also
    // makes the content a child of the main widget, which takeContent() undoes.
    m_mainLayout->insertWidget(1, content.data());
    return true;
}

QSharedPointer<AbsDialogWidget> BaseDialog::content() const
{
    return m_content;
}

// Only cuts the widget ties: m_content stays set, so content() and dialogId() still answer
// afterwards and the destructor may call this a second time.
QSharedPointer<AbsDialogWidget> BaseDialog::takeContent()
{
    if (m_content) {
        if (QWidget* bottom = m_content->bottomWidget()) {
            m_bottomLayout->removeWidget(bottom);
            bottom->setParent(nullptr);
        }
        m_mainLayout->removeWidget(m_content.data());
        m_content->setParent(nullptr);
    }
    return m_content;
}

QString BaseDialog::dialogId() const
{
    return m_content ? m_content->dialogId() : QString();
}

// Puts the widget at the left end, before the spacer. The bar only grows for it: with the default
// 58, a widget 80 px high makes it 80 and one of 40 px leaves it at 58.
void BaseDialog::setBottomWidget(QWidget* widget)
{
    if (!widget)
        return;
    m_bottomLayout->insertWidget(0, widget);
    m_bottomBarHeight = qMax(m_bottomBar->height(), widget->height());
    m_bottomBar->setFixedHeight(m_bottomBarHeight);
    updateFrameSize();
}

void BaseDialog::setBottomBarHeight(int height)
{
    m_bottomBarHeight = height;
    m_bottomBar->setFixedHeight(height);
    updateFrameSize();
}

void BaseDialog::updateFrameSize()
{
    if (!m_content)
        return;
    // A hidden bottom bar takes no room on screen, so it must not add to the frame's height.
    const int bottom = m_bottomBarShown ? m_bottomBarHeight : 0;
    // A 400 x 300 content with a 58 px bar gives 400 x 390 (300 + 32 + 58), and 400 x 332 when the
    // bar is hidden.
    setFixedSize(m_content->width(), m_content->height() + m_titleHeight + bottom);
}

// Keeps the standard buttons whose bit is in flags and deletes the rest for good, so a later call
// cannot bring them back. Ok | Cancel (0x600) leaves those two. Custom buttons get their index in
// customTexts as id, from 0 up, well below the standard ids.
void BaseDialog::setButtons(int flags, const QStringList& customTexts)
{
    // A list of its own, so buttons can leave the group inside the loop.
    const auto buttons = m_buttonGroup->buttons();
    for (QAbstractButton* btn : buttons) {
        const int id = m_buttonGroup->id(btn);
        if (flags & id) {
            btn->setVisible(true);
            continue;
        }
        m_buttonGroup->removeButton(btn);
        m_buttonRow->removeWidget(btn);
        btn->setParent(nullptr);
        delete btn;
    }
    // The close button is in the title bar, not in the group. -1 has every bit set, Close too,
    // hence the test for a positive value.
    m_closeBtn->setVisible(flags > 0 && (flags & Close));
    for (int i = 0; i < customTexts.size(); ++i)
        addButton(customTexts.at(i), i);

    // A close button alone needs no bar, as it sits in the title.
    const bool noButtons = (flags == -1 || flags == Close) && customTexts.isEmpty();
    // The spacer comes first only while no bottom widget has been inserted.
    const bool noBottomWidget = m_bottomLayout->count() > 0 && m_bottomLayout->itemAt(0)->spacerItem();
    m_bottomBarShown = !(noButtons && noBottomWidget);
    m_bottomBar->setVisible(m_bottomBarShown);
    // The bar's room follows its visibility; see updateFrameSize.
    updateFrameSize();
}

void BaseDialog::forwardButton(int id)
{
    if (m_content)
        m_content->handleButton(id);
}

QAbstractButton* BaseDialog::button(int id) const
{
    return m_buttonGroup->button(id);
}

QToolButton* BaseDialog::closeButton()
{
    return m_closeBtn;
}

QLabel* BaseDialog::titleLabel() const
{
    return m_titleLabel;
}

QWidget* BaseDialog::bottomBar()
{
    return m_bottomBar;
}

// The choice made by setButtons(). It holds before the frame is on screen, when isVisible() would
// still say false.
bool BaseDialog::isBottomBarShown() const
{
    return m_bottomBarShown;
}

QWK::WidgetWindowAgent* BaseDialog::windowAgent() const
{
    return m_windowAgent;
}

// QWidget::show() is not virtual: called through a QWidget pointer, the frame appears without the
// choice of focus made here.
void BaseDialog::show()
{
    // A content with a focus proxy (a password field) takes the keyboard at once; otherwise the
    // button Return presses has it, so that a screen reader reads the question with its answer.
    QWidget* focusTarget = this;
    QAbstractButton* answer = nullptr;
    if (m_content && m_content->focusProxy())
        focusTarget = m_content.data();
    else if ((answer = defaultButton()))
        focusTarget = answer;
    QWidget::show();
    // A question's answer carries the question (its words show with the window): a screen reader
    // that comes to the button without having read the window, one closed just before, reads it.
    if (answer && m_content && m_content->property(WindowAccessible::kQuestionProperty).toBool())
        answer->setAccessibleDescription(WindowAccessible::messageOf(this));
    raise();
    activateWindow();
    focusTarget->setFocus(Qt::OtherFocusReason);
}

// Null for a button that is absent, hidden or disabled. It asks isHidden() rather than
// isVisible(), because show() needs the answer before the window is on screen.
QAbstractButton* BaseDialog::usableButton(int id) const
{
    QAbstractButton* btn = m_buttonGroup->button(id);
    return btn && !btn->isHidden() && btn->isEnabled() ? btn : nullptr;
}

// Finds the button for Return, or null. The group gives id -1 to a button it does not hold, so a
// focused button inside the content does not count.
QAbstractButton* BaseDialog::defaultButton() const
{
    // A focused bottom-bar button is what Return means; otherwise the affirmative one.
    if (auto* focused = qobject_cast<QAbstractButton*>(focusWidget());
        focused && m_buttonGroup->id(focused) != -1 && focused->isEnabled())
        return focused;
    for (int id : {Ok, Yes, Apply, Retry, Rename}) {
        if (QAbstractButton* btn = usableButton(id))
            return btn;
    }
    // A lone custom button is the answer too; with several there is no safe guess.
    QAbstractButton* only = nullptr;
    // Covers every button left in the group, so a lone Cancel or No is found here as well.
    for (QAbstractButton* btn : m_buttonGroup->buttons()) {
        if (btn->isHidden() || !btn->isEnabled())
            continue;
        if (only)
            return nullptr;
        only = btn;
    }
    return only;
}

// Sees only keys that the focused child has not used up itself.
void BaseDialog::keyPressEvent(QKeyEvent* event)
{
    // Enter on the number pad carries this modifier and must count like Return.
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    if (mods == Qt::NoModifier && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
        // click() goes through the button group, so the press is reported like one made with the
        // mouse.
        if (QAbstractButton* btn = defaultButton()) {
            btn->click();
            event->accept();
            return;
        }
    } else if (mods == Qt::NoModifier && key == Qt::Key_Escape) {
        // Escape backs out: Cancel, else the title-bar close. Never No: in "save the changes?"
        // that would throw the changes away.
        if (QAbstractButton* btn = usableButton(Cancel)) {
            btn->click();
            event->accept();
            return;
        }
        if (!m_closeBtn->isHidden() && m_closeBtn->isEnabled()) {
            event->accept();
            emit SigDialogClose();
            return;
        }
    }
    // Also reached by Escape when there is neither a usable Cancel nor a usable close button: the
    // dialog then stays open.
    QWidget::keyPressEvent(event);
}

void BaseDialog::SlotBtnEnable(int iBtnId, bool bEnable)
{
    // Not in the button group, so the lookup below would never find it.
    if (iBtnId == Close) {
        m_closeBtn->setEnabled(bEnable);
        return;
    }
    // An id whose button setButtons() has deleted is ignored.
    if (QAbstractButton* btn = m_buttonGroup->button(iBtnId))
        btn->setEnabled(bEnable);
}

void BaseDialog::closeEvent(QCloseEvent* event)
{
    if (!m_content) {
        QWidget::closeEvent(event);
        return;
    }
    // With a content set, close() never closes the frame by itself: the content decides in
    // dismiss(), which handleButton() runs for Close.
    event->ignore();
    m_content->handleButton(Close);
}

void BaseDialog::showEvent(QShowEvent* event)
{
    // hideEvent() hides the content explicitly, and Qt does not show such a child again along with
    // its parent.
    if (m_content)
        m_content->setVisible(true);
    QWidget::showEvent(event);
}

void BaseDialog::hideEvent(QHideEvent* event)
{
    if (m_content)
        m_content->setVisible(false);
    QWidget::hideEvent(event);
}
