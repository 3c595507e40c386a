/*
 * Provides the floating bar for one annotation, with buttons for its colour, copying, its note and
 * deletion, along with helpers for the look of such bars. setAnnotData() supplies the record the
 * bar works on. A colour goes from the menu to chooseColor(), which checks the permission, changes
 * the record and passes it to the mode manager. The copy, note and delete buttons call the mode
 * manager directly and then hide the bar.
 */
#include "annot/AnnotBars.h"

#include "annot/AnnotColorMenu.h"
#include "annot/AnnotModeManager.h"
#include "app/GaDealer.h"
#include "engine/DocBusinessController.h"
#include "view/DocumentView.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>

namespace {

// Uses just the opacity of the overlay, not its colour, as if black were laid over the fill. With
// an alpha of 0.2, a red of 101 becomes 80.8, cut to 80; an opaque overlay gives black.
QColor darkened(const QColor& fill, const QColor& overlay)
{
    const double keep = 1.0 - overlay.alphaF();
    return QColor(int(fill.red() * keep), int(fill.green() * keep), int(fill.blue() * keep));
}

QFrame* separator(QWidget* parent)
{
    auto* line = new QFrame(parent);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    line->setFixedSize(1, 16);
    line->setStyleSheet(QStringLiteral("background-color: rgb(231, 231, 233);border:none;"));
    return line;
}

} // namespace

// Needs a running QGuiApplication, as every QPixmap does.
QIcon copyIcon()
{
    QPixmap pixmap(18, 18);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(58, 61, 69), 1.5));
    // The white fill lets the second sheet cover the first one's lines where they overlap, so that
    // it seems to lie in front.
    painter.setBrush(Qt::white);
    painter.drawRoundedRect(QRectF(2.5, 2.5, 9, 11), 1.5, 1.5);
    painter.drawRoundedRect(QRectF(6.5, 5.5, 9, 11), 1.5, 1.5);
    return QIcon(pixmap);
}

// The border and background apply to a panel whose object name is visiblePanel; the button rules
// reach the push buttons inside whatever its name.
void styleBarPanel(QWidget* panel)
{
    // The panel carries the bar's look; without a compositor the window around it stays unpainted.
    panel->setStyleSheet(QStringLiteral("#visiblePanel { background: #FFFFFF; border: 1px solid #E7E7E9; border-radius: 6px; }"
                                        "QPushButton { border: none; border-radius: 4px; font-size: 15px; color: #3A3D45; }"
                                        "QPushButton:hover { background: #EEF1FB; }"));
}

MenuColorButton::MenuColorButton(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
}

void MenuColorButton::setColor(const QColor& colour)
{
    m_fill = colour;
    update();
}

void MenuColorButton::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(m_fill);
    painter.setPen(QPen(darkened(m_fill, m_overlay), 1));
    // Moved left of the middle to leave room for the menu arrow: in a 42 by 30 button the centre
    // is (15, 15) and the circle spans 5 to 25.
    painter.drawEllipse(QPoint((width() - 12) / 2, height() / 2), 10, 10);
}

AnnotFloatBar::AnnotFloatBar(DocBusinessController* controller, AnnotModeManager* mode, QWidget* parent)
    : ViewFloatingWidget(controller ? DocumentView::of(controller).data() : nullptr, parent), m_controller(controller),
      m_mode(mode)
{
    setObjectName(QStringLiteral("annotFloatBar"));
    // The row takes 20 pixels of margins, 133 of widgets and four gaps of 8, 185 in all, so one
    // more button needs a wider bar.
    setFixedSize(196, 66);
    m_colorMenu = new AnnotColorMenu(this, 1);
    auto* layout = new QHBoxLayout(visiblePanel());
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_colorButton = new MenuColorButton(visiblePanel());
    m_colorButton->setObjectName(QStringLiteral("colorBtn"));
    m_colorButton->setFixedSize(42, 30);
    m_colorButton->setMenu(m_colorMenu);
    auto* copy = new QPushButton(visiblePanel());
    copy->setObjectName(QStringLiteral("copyBtn"));
    copy->setFixedSize(30, 30);
    copy->setToolTip(tr("Copy Text"));
    copy->setIcon(copyIcon());
    auto* edit = new QPushButton(visiblePanel());
    edit->setObjectName(QStringLiteral("editBtn"));
    edit->setFixedSize(30, 30);
    edit->setToolTip(tr("Open Pop-up note"));
    edit->setText(QStringLiteral("\u270E"));
    auto* remove = new QPushButton(visiblePanel());
    remove->setObjectName(QStringLiteral("deleteAnnotBtn"));
    remove->setFixedSize(30, 30);
    remove->setToolTip(tr("Delete"));
    remove->setText(QStringLiteral("\u2715"));
    styleBarPanel(visiblePanel());
    layout->addWidget(m_colorButton);
    layout->addWidget(copy);
    layout->addWidget(edit);
    layout->addWidget(separator(visiblePanel()));
    layout->addWidget(remove);

    connect(copy, &QPushButton::clicked, this, [this] {
        if (m_mode)
            m_mode->onAnnotCopy();
        hide();
    });
    connect(edit, &QPushButton::clicked, this, [this] {
        GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("PopUpComment"),
                                        QStringLiteral("FromFloatBar"));
        if (m_mode)
            m_mode->onAnnotOpenPopup();
        hide();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        GaDealer::instance()->sendEvent(QStringLiteral("Comment"), QStringLiteral("Delete"),
                                        QStringLiteral("FromFloatBar"));
        if (m_mode)
            m_mode->onAnnotDelete();
        hide();
    });
    connect(m_colorMenu, &QMenu::aboutToShow, this, [this] {
        // Stays off while the colour menu is open; the aboutToHide handler turns it on again, so
        // the two must be kept as a pair.
        closeOnOutsideRelease = false;
        if (m_record)
            m_colorMenu->setAnnotType(m_record->kind);
        m_colorMenu->setButtonsUncheckable();
    });
    connect(m_colorMenu, &QMenu::aboutToHide, this, [this] { closeOnOutsideRelease = true; });
    connect(m_colorMenu, &AnnotColorMenu::ToColorChange, this, [this](int, QColor colour) {
        chooseColor(colour);
        m_colorMenu->hideColorPopup();
        m_colorMenu->hide();
    });
}

// The record is shared, not copied: chooseColor() writes into the same object other holders see. A
// null record leaves the button its last colour and turns chooseColor() into a no-op.
void AnnotFloatBar::setAnnotData(const QSharedPointer<ovd::AnnotData>& record)
{
    m_record = record;
    if (m_record)
        m_colorButton->setColor(m_record->color);
}

void AnnotFloatBar::chooseColor(const QColor& colour)
{
    // The lambda lets the permission check run the same choice again later. Such a rerun passes
    // through these tests once more and applies to the record the bar holds by then.
    if (!m_record || !m_controller ||
        !m_controller->permissions().permissionGranted(PermissionOperation::Comment, this,
                                                       [this, colour] { chooseColor(colour); }))
        return;
    m_colorButton->setColor(colour);
    m_record->color = colour;
    // Indexed by the record's kind, with an empty entry so that kinds start at 1: kind 2 sends
    // "Underline". Other kinds change colour without sending an event.
    static const char* const words[] = {"", "Highlight", "Underline", "Strikethrough", "Tilde"};
    if (m_record->kind >= 1 && m_record->kind <= 4)
        GaDealer::instance()->sendEventList(QStringLiteral("Comment"), QString::fromLatin1(words[m_record->kind]),
                                            {QStringLiteral("FromFloatBar"), colour.name()});
    // The record already has its new colour when the command is pushed.
    if (m_mode)
        m_mode->pushColorCommand(m_record, 1);
}

void AnnotFloatBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Delete && m_mode) {
        // The key names the bar's own record, whereas the delete button calls onAnnotDelete()
        // without one. The selection is cleared only after the deletion call.
        m_mode->deleteAnnot(m_record);
        m_mode->setSelectedAnnotItem(nullptr);
        m_mode->hideFloatBar();
    }
    // Every key stops here, handled or not, so none typed on the bar reaches its parent widget.
    event->accept();
}
