/*
 * Shows and edits the note of one annotation inside a floating host window, and keeps the shared
 * record, the engine's popup state and the page item in step with it. The note is a child of its
 * host, so closing the host destroys both, and the destructor then marks the note closed. A record
 * has to be set before edits, moves or placement have any effect. User changes go into the record
 * first and then to the comment mode as commands. Because the page item can die before the note,
 * placement, permission checks and the connector line test its life token before using it.
 */
#include "annot/AnnotNoteWidget.h"

#include "annot/AnnotModeManager.h"
#include "app/Framework.h"
#include "app/PdfHelpers.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"
#include "widgets/PopupColorMenu.h"
#include "widgets/WindowWidthShadow.h"

#include "ravelith/IPage.h"

#include <QFrame>
#include <QMutexLocker>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Gives null when the page, its view or the controller is missing, so callers need only one test.
DocBusinessController* controllerOf(const PageItem* page)
{
    DocumentView* view = page ? page->view() : nullptr;
    return view ? view->controller().data() : nullptr;
}

// The note's open state goes into the file, so other readers open it as it was left.
void writePopupOpen(const QSharedPointer<ovd::AnnotData>& record, bool open)
{
    // A record with no engine handle or page has nothing to update, so its open state stays in
    // memory only.
    if (!record || !record->handle || !record->page)
        return;
    // The lock covers both the lookup by handle and the write, so the annotation cannot be looked
    // up under one lock and changed under another.
    EngineLock locker;
    IAnnotManager* annots = record->page->annotManager();
    IAnnot* annot = annots ? annots->byHandle(record->handle) : nullptr;
    if (IAnnot* popup = annot ? annot->popup() : nullptr)
        popup->setPopupOpen(open);
}

} // namespace

AnnotNoteBtn::AnnotNoteBtn(QWidget* parent) : QPushButton(parent)
{
    setFlat(true);
}

void AnnotNoteBtn::setColor(const QColor& colour)
{
    m_fill = colour;
    update();
}

void AnnotNoteBtn::setIconVisible(bool visible)
{
    m_iconVisible = visible;
    update();
}

void AnnotNoteBtn::paintEvent(QPaintEvent* event)
{
    QPushButton::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The rim is the fill darkened by the overlay's alpha: 25 of 255 leaves about 0.902 of each
    // channel, so a green of 165 is drawn as 148.
    const double keep = 1.0 - m_overlay.alphaF();
    painter.setPen(QPen(QColor(int(m_fill.red() * keep), int(m_fill.green() * keep), int(m_fill.blue() * keep)), 1));
    painter.setBrush(m_fill);
    // A radius of 10 gives a disc 20 pixels wide, which leaves a margin within the 30 pixel
    // buttons the note creates.
    painter.drawEllipse(QPoint(width() / 2, height() / 2), 10, 10);
}

// The widget starts without a parent because the host's layout adopts it below. The `parent`
// argument goes to the host instead.
AnnotNoteWidget::AnnotNoteWidget(PageItem* pageItem, QWidget* parent) : QWidget(nullptr), AnnotBase(pageItem)
{
    if (pageItem)
        m_pageLife = pageItem->life();
    m_host = new WindowWidthShadow(parent);
    m_host->setObjectName(QStringLiteral("AnnotNoteBack"));
    // Closing the host deletes it, and this note with it as its child. m_host is a QPointer, so it
    // reads null once the host is gone.
    m_host->setAttribute(Qt::WA_DeleteOnClose);
    m_host->setFocusPolicy(Qt::NoFocus);
    auto* hostLayout = new QHBoxLayout(m_host->centralWidget());
    hostLayout->setSpacing(0);
    hostLayout->setContentsMargins(0, 0, 0, 0);
    hostLayout->addWidget(this);
    m_host->setShadowEnabled(false);
    m_host->setResizeable(true);
    m_host->setTitleDoubleClickMaximize(false);

    setObjectName(QStringLiteral("AnnotNoteWidget"));
    auto* layout = new QVBoxLayout(this);
    layout->setSpacing(0);
    layout->setContentsMargins(16, 2, 16, 16);
    m_close = new QToolButton(this);
    m_close->setObjectName(QStringLiteral("AnnotNoteClose"));
    m_close->setFixedSize(20, 20);
    m_close->setText(QStringLiteral("×"));
    layout->addWidget(m_close, 0, Qt::AlignRight);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("AnnotNoteFrame"));
    auto* frameLayout = new QVBoxLayout(m_frame);
    frameLayout->setSpacing(0);
    frameLayout->setContentsMargins(12, 12, 12, 12);
    m_name = new QLabel(m_frame);
    m_name->setObjectName(QStringLiteral("AnnotNoteName"));
    m_name->setFixedHeight(20);
    m_date = new QLabel(m_frame);
    m_date->setObjectName(QStringLiteral("AnnotNoteDate"));
    m_date->setFixedHeight(18);
    m_textEdit = new QTextEdit(m_frame);
    m_textEdit->setObjectName(QStringLiteral("AnnotNoteTEdit"));
    m_textEdit->setAcceptRichText(false);
    m_textEdit->verticalScrollBar()->setObjectName(QStringLiteral("AnnotTEditVScroll"));
    frameLayout->addWidget(m_name);
    frameLayout->addWidget(m_date);
    frameLayout->addWidget(m_textEdit);
    layout->addWidget(m_frame);
    auto* row = new QHBoxLayout;
    row->setSpacing(18);
    row->setContentsMargins(5, 12, 5, 5);
    m_clean = new QToolButton(this);
    m_clean->setObjectName(QStringLiteral("AnnotNoteClean"));
    m_clean->setFixedSize(24, 24);
    m_clean->setToolTip(tr("Clear"));
    row->addWidget(m_clean);
    row->addStretch();
    const QColor presets[3] = {{255, 165, 61}, {255, 233, 40}, {247, 105, 100}};
    for (int i = 0; i < 3; ++i) {
        m_colors[i] = new AnnotNoteBtn(this);
        m_colors[i]->setObjectName(QStringLiteral("AnnotNoteColor%1").arg(i + 1));
        m_colors[i]->setColor(presets[i]);
        m_colors[i]->setIconVisible(false);
        m_colors[i]->setFixedSize(30, 30);
        row->addWidget(m_colors[i]);
        // The colour is read from the button at click time, so a later setColor on the button also
        // changes what a click applies.
        connect(m_colors[i], &QPushButton::clicked, this, [this, i] { recolor(m_colors[i]->color()); });
    }
    m_more = new QPushButton(this);
    m_more->setObjectName(QStringLiteral("AnnotNoteColorMore"));
    m_more->setFixedSize(30, 30);
    m_colorMenu = new PopupColorMenu(m_more);
    m_more->setMenu(m_colorMenu);
    row->addWidget(m_more);
    layout->addLayout(row);

    // The list holds the note and its direct child widgets. The cast drops the layout, which is
    // also a child object, and the text editor is not listed because it sits one level deeper, in
    // m_frame.
    QList<QWidget*> movers{this};
    for (QObject* child : children()) {
        if (auto* widget = qobject_cast<QWidget*>(child))
            movers.append(widget);
    }
    m_host->setMoveWidgets(movers);
    m_host->centralWidget()->setMouseTracking(true);
    // Mouse tracking is set per widget and is not inherited, so each descendant needs it to report
    // moves made with no button down.
    for (QWidget* widget : m_host->centralWidget()->findChildren<QWidget*>())
        widget->setMouseTracking(true);
    m_host->setMinimumSize(200, 180);
    m_host->resize(280, 246);

    if (DocBusinessController* controller = controllerOf(pageItem); controller && controller->signalCenter()) {
        SignalCenter* hub = controller->signalCenter().data();
        connect(hub, &SignalCenter::ScrollBarValueChanged, this, &AnnotNoteWidget::OnScrollBarValueChanged);
        // The placement runs 200 ms after the page change. With `this` as the timer's receiver,
        // the call is dropped if the note is destroyed in the meantime.
        connect(hub, &SignalCenter::currentPageChanged, this,
                [this] { QTimer::singleShot(200, this, &AnnotNoteWidget::OnScrollBarValueChanged); });
    }
    connect(m_textEdit, &QTextEdit::textChanged, this, &AnnotNoteWidget::onTextChanged);
    connect(m_clean, &QToolButton::clicked, this, [this] {
        // Clearing fires textChanged, so it reaches the undo stack through onTextChanged like
        // typed text. The same clear is passed as the retry for a prompt that succeeds later.
        if (commentAllowed(true, [this] { m_textEdit->clear(); }))
            m_textEdit->clear();
    });
    connect(m_colorMenu, &PopupColorMenu::colorChange, this, [this](QColor colour) {
        if (colour.isValid())
            recolor(colour);
    });
    connect(m_close, &QToolButton::clicked, this, &AnnotNoteWidget::OnClose);
    m_host->show();
}

AnnotNoteWidget::~AnnotNoteWidget()
{
    // The record can outlive the page, so it is marked closed first. The engine write and the page
    // item's list are touched only while the page's token is alive.
    if (m_record && m_record->popup)
        m_record->popup->open = false;
    if (!m_pageLife.toStrongRef())
        return;
    writePopupOpen(m_record, false);
    if (m_pageItem)
        m_pageItem->removeNoteWidget(this);
}

// This getter also writes: it copies the editor's text into the record before handing it out, so
// commands built from the result carry the latest text.
QSharedPointer<ovd::AnnotData> AnnotNoteWidget::annotData()
{
    if (m_record)
        m_record->contents = m_textEdit->toPlainText();
    return m_record;
}

bool AnnotNoteWidget::commentAllowed(bool prompt, std::function<void()> retry) const
{
    if (!m_pageLife.toStrongRef())
        return false;
    DocBusinessController* controller = controllerOf(m_pageItem);
    if (!controller)
        return false;
    // With `prompt` the retry is handed on to the permission check. Without it the check is made
    // with an empty string and the retry is ignored.
    return prompt ? controller->permissions().permissionGranted(PermissionOperation::Comment, this, std::move(retry))
                  : controller->permissions().checkPermission(PermissionOperation::Comment, QString());
}

// The close button is left out, so a note that may not be edited can still be closed.
void AnnotNoteWidget::setEditable(bool editable)
{
    for (AnnotNoteBtn* button : m_colors)
        button->setEnabled(editable);
    m_more->setEnabled(editable);
    m_textEdit->setEnabled(editable);
    m_clean->setEnabled(editable);
}

// Binds the note to a record, fills the fields, marks it open in both the record and the engine,
// then places it. A null record leaves the note as it was.
void AnnotNoteWidget::setAnnotData(QSharedPointer<ovd::AnnotData> record)
{
    if (!record)
        return;
    m_record = record;
    if (!m_record->popup)
        m_record->popup = QSharedPointer<AnnotPopup>::create();
    QSize size = m_record->popup->size.toSize();
    // Raises each side to the host's minimum: 0x0 becomes 200x180 and 280x120 becomes 280x180. The
    // result is stored back, so mouseReleaseEvent does not take the raised size for a resize by
    // the user.
    size = size.expandedTo(QSize(200, 180));
    m_record->popup->size = size;
    m_host->resize(size);
    const QFontMetrics metrics(m_name->font());
    m_name->setText(metrics.elidedText(m_record->author, Qt::ElideRight, std::max(1, m_name->width())));
    m_date->setText(m_record->modificationDate.toString(QStringLiteral("yyyy/MM/dd HH:mm:ss")));
    // Loading is no edit: no command, no change to the document.
    m_loading = true;
    m_textEdit->setPlainText(m_record->contents);
    m_loading = false;
    // This is the baseline onTextChanged compares with. It has to match the loaded text, or the
    // first signal without a real edit would count as one.
    m_loadedText = m_record->contents;
    m_record->popup->open = true;
    writePopupOpen(m_record, true);
    OnScrollBarValueChanged();
    setEditable(commentAllowed(false));
}

void AnnotNoteWidget::onTextChanged()
{
    if (m_loading || !m_record)
        return;
    const QString text = m_textEdit->toPlainText();
    // QTextEdit also emits textChanged for formatting changes. Equal text means nothing was typed,
    // so no command is pushed.
    if (text == m_loadedText)
        return;
    m_loadedText = text;
    if (const auto mode = annotMode())
        mode->pushAnnotWordCommand(annotData(), 0x20);
}

void AnnotNoteWidget::recolor(const QColor& colour)
{
    // When a prompt is needed, the retry calls this method again with the same colour, and the
    // checks run afresh.
    if (!m_record || !commentAllowed(true, [this, colour] { recolor(colour); }))
        return;
    m_record->color = colour;
    if (const auto mode = annotMode())
        mode->pushColorCommand(m_record, 1);
    // Draws the connector line again so it can take the new colour, while update() repaints the
    // note's own tint from the record.
    showNoteLine(true);
    update();
}

void AnnotNoteWidget::OnClose()
{
    closeNote();
}

void AnnotNoteWidget::closeNote()
{
    if (m_host)
        m_host->close();
}

void AnnotNoteWidget::resetPosition()
{
    // A position of (0, 0) stands for "not placed by the user", and the placement below then falls
    // back to the default anchor.
    if (m_record && m_record->popup)
        m_record->popup->position = QPointF(0, 0);
    OnScrollBarValueChanged();
}

// Places the host beside its annotation and keeps it inside the view. It runs on load, scrolling,
// page change and reset. Only the host moves: the shifted point is not stored, so scrolling back
// returns the note to its own place.
void AnnotNoteWidget::OnScrollBarValueChanged()
{
    if (!m_pageLife.toStrongRef())
        return;
    DocumentView* view = m_pageItem ? m_pageItem->view() : nullptr;
    if (!view || !m_record || !m_host)
        return;
    const int layout = view->layout()->viewType();
    // In view types 0 and 2 the note shows only while its page is the current one.
    if ((layout == 0 || layout == 2) && view->currentPage() != m_pageItem->pageIndex()) {
        hide();
        return;
    }
    show();
    const QSize size = m_record->popup ? m_record->popup->size.toSize() : QSize(280, 200);
    m_host->resize(size);
    QPointF anchor = m_record->popup ? m_record->popup->position : QPointF();
    // The default anchor is the page's right edge at the height of the annotation's top, in page
    // item coordinates like a stored position.
    if (anchor.x() == 0 && anchor.y() == 0)
        anchor = QPointF(m_pageItem->boundingRect().right(), m_record->rect.top());
    QPoint point = view->mapFromScene(m_pageItem->mapToScene(anchor));
    // With a view 1000 wide and a note 280 wide, a point at x = 900 moves back to 720.
    if (view->width() < point.x() + m_host->width())
        point.setX(view->width() - m_host->width());
    // Wholly inside the view: a note near the bottom would be cut off there.
    if (view->height() < point.y() + m_host->height())
        point.setY(view->height() - m_host->height());
    // Comes after the shift, because a note larger than the view gets a negative coordinate there:
    // a view 250 wide and a note 280 wide give -30, which becomes 0.
    point.setX(std::max(point.x(), 0));
    point.setY(std::max(point.y(), 0));
    // A top-level host is moved in screen coordinates, a child host in those of its parent.
    m_host->move(m_host->isWindow() ? view->mapToGlobal(point) : point);
}

void AnnotNoteWidget::takeKeyboard()
{
    // A note hidden because another page is current must not take the keyboard.
    if (!m_host || !isVisible())
        return;
    m_host->raise();
    if (m_host->isWindow())
        m_host->activateWindow();
    m_textEdit->setFocus(Qt::OtherFocusReason);
    // Loading leaves the cursor at the start, so it goes to the end and new typing follows the
    // existing text.
    m_textEdit->moveCursor(QTextCursor::End);
}

void AnnotNoteWidget::showNoteLine(bool show)
{
    if (!m_pageLife.toStrongRef())
        return;
    if (!m_pageItem || !m_host)
        return;
    // The line is drawn from the host's top-left corner, which has to be in view coordinates
    // whether the host is a window or a child.
    const QPoint at = m_host->isWindow() && m_pageItem->view() ? m_pageItem->view()->mapFromGlobal(m_host->pos())
                                                               : m_host->pos();
    m_pageItem->showNoteLine(show, at, m_record);
}

void AnnotNoteWidget::paintEvent(QPaintEvent* event)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = m_record ? m_record->color : QColor(255, 233, 40);
    tint.setAlphaF(0.1F);
    const QColor fill = blendColors(Qt::white, tint);
    QColor edge(QStringLiteral("#1B1F30"));
    edge.setAlphaF(0.1F);
    painter.setPen(QPen(blendColors(fill, edge), 1));
    painter.setBrush(fill);
    // One pixel less each way keeps the right and bottom border inside the widget.
    painter.drawRoundedRect(QRect(0, 0, width() - 1, height() - 1), 4, 4);
    QWidget::paintEvent(event);
}

void AnnotNoteWidget::enterEvent(QEnterEvent* event)
{
    // The permission is asked again on each entry, so a note loaded read-only becomes editable
    // once commenting has been allowed.
    if (commentAllowed(false))
        setEditable(true);
    else
        setCursor(Qt::ForbiddenCursor);
    showNoteLine(true);
    QWidget::enterEvent(event);
}

void AnnotNoteWidget::leaveEvent(QEvent* event)
{
    showNoteLine(false);
    QWidget::leaveEvent(event);
}

void AnnotNoteWidget::mousePressEvent(QMouseEvent* event)
{
    if (!commentAllowed(true)) {
        // Accepting the event keeps Qt from passing the refused press on to the parent widget.
        event->accept();
        return;
    }
    // The line is hidden during a drag, since its start would lag behind the moving note. The left
    // button's release shows it again.
    showNoteLine(false);
    QWidget::mousePressEvent(event);
}

void AnnotNoteWidget::mouseReleaseEvent(QMouseEvent* event)
{
    QWidget::mouseReleaseEvent(event);
    if (!m_pageLife.toStrongRef())
        return;
    if (event->button() != Qt::LeftButton || !m_record || !m_pageItem || !m_pageItem->view() || !m_host)
        return;
    showNoteLine(true);
    DocumentView* view = m_pageItem->view();
    const QPoint onView = m_host->isWindow() ? view->mapFromGlobal(m_host->pos()) : m_host->pos();
    // Stored in page item coordinates, the reverse of the mapping in OnScrollBarValueChanged, so
    // the note follows its page when the view scrolls or zooms.
    const QPointF onPage = m_pageItem->mapFromScene(view->mapToScene(onView));
    if (!m_record->popup)
        m_record->popup = QSharedPointer<AnnotPopup>::create();
    // A release that changed neither size nor place pushes no undo step.
    if (m_host->size() == m_record->popup->size.toSize() && onPage == m_record->popup->position)
        return;
    m_record->popup->position = onPage;
    m_record->popup->size = m_host->size();
    if (const auto mode = annotMode())
        mode->pushResizeCommand(annotData(), 1);
}
