/*
 * Builds the bookmark panel, a header with buttons above either an empty page or the tree, and
 * turns clicks, keys and menu entries into requests. Adding, renaming, deleting and setting a
 * destination pass editAllowed, with a retry that starts the step again, then read the current or
 * selected row and emit a signal; slotProperties pushes undo commands instead. showEvent loads the
 * bookmarks on the first show that has a document, and notify rereads page numbers after page
 * changes. The constructor has to build the widgets and the menu before it connects them.
 */
#include "navigation/BookmarkView.h"

#include <utility>

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/MessageCenter.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "navigation/BookmarkBusinessController.h"
#include "navigation/BookmarkCommands.h"
#include "navigation/BookmarkModel.h"
#include "navigation/BookmarkPropDialog.h"
#include "navigation/BookmarkRequestQueue.h"
#include "navigation/BookmarkTreeView.h"
#include "view/DocumentView.h"
#include "widgets/DialogMgr.h"
#include "widgets/MenuStyle.h"

#include "ravelith/IDocument.h"
#include "widgets/RowKeys.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMutexLocker>
#include <QPushButton>
#include <QStackedWidget>
#include <QUndoStack>
#include <QVBoxLayout>

namespace {

// The parent owns the button. The size is fixed here at 20 by 20, and a caller that wants another
// size sets it afterwards, as setupUi does for the close button.
QPushButton* toolButton(QWidget* parent, const char* name, const QString& icon, const QString& tip)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(20, 20);
    button->setIconSize(QSize(20, 20));
    button->setIcon(GuiUtil::icon(icon));
    button->setToolTip(tip);
    button->setFlat(true);
    return button;
}

// Visits the children before their parent and ends with the node passed in, so a walk from the
// root also visits the root. The visitor must not add or remove children, because the lists are
// being iterated.
template <typename Visit> void walk(BookmarkData* node, const Visit& visit)
{
    for (BookmarkData* child : node->children())
        walk(child, visit);
    visit(node);
}

} // namespace

BookmarkView::BookmarkView(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("BookmarkView"));
    if (m_controller && m_controller->messageCenter())
        m_controller->messageCenter()->registerListener(ovd::PageStructureMessages, this);
    // setupUi comes first because initMenu attaches the menu to m_moreBtn. The connections and
    // updateActions further down need what both of them create.
    setupUi();
    initMenu();
    // The queue reaches the document's tasks through three callbacks: reserve a place, fill it
    // with a task, cancel it. Without a controller they return -1, return false and do nothing, so
    // the queue needs no check of its own.
    m_requests = new BookmarkRequestQueue(
        {[this]() -> TaskId { return m_controller ? m_controller->reserveTask() : -1; },
         [this](TaskId place, const QSharedPointer<AbstractTask>& task) {
             return m_controller && m_controller->fillTask(place, task);
         },
         [this](TaskId place) {
             if (m_controller)
                 m_controller->cancelTask(place, false);
         }},
        this);
    m_bookmarkController = QSharedPointer<BookmarkBusinessController>::create(this);
    connect(m_closeBtn, &QPushButton::clicked, this, &BookmarkView::toHideNaviView);
    // The menu's entries are refreshed on the press that opens it, and again in aboutToShow, which
    // also covers the context menu opened with popup.
    connect(m_moreBtn, &QPushButton::pressed, this, &BookmarkView::updateActions);
    connect(m_menu, &QMenu::aboutToShow, this, &BookmarkView::updateActions);
    connect(m_addBtn, &QPushButton::clicked, this, &BookmarkView::slotAddBtnClicked);
    connect(m_renameBtn, &QPushButton::clicked, this, &BookmarkView::slotRename);
    connect(m_deleteBtn, &QPushButton::clicked, this, &BookmarkView::slotDelete);
    connect(m_shrinkBtn, &QPushButton::clicked, this, &BookmarkView::slotShrinkTextSize);
    connect(m_enlargeBtn, &QPushButton::clicked, this, &BookmarkView::slotEnlargeTextSize);
    connect(m_treeView, &QWidget::customContextMenuRequested, this, &BookmarkView::slotCustomContextMenu);
    connect(m_treeView, &QAbstractItemView::doubleClicked, this, [this](const QModelIndex& index) {
        // The retry may run much later, after rows have moved, so it holds a persistent index.
        // Column 0 is the one that carries the title.
        const QPersistentModelIndex name(index.siblingAtColumn(0));
        if (editAllowed([this, name] { editIndex(name); }))
            editIndex(name);
    });
    connect(m_treeView, &QAbstractItemView::clicked, this, &BookmarkView::slotItemClicked);
    // The same from the keyboard, for the focused bookmark.
    RowKeys::install(m_treeView, {[this](const QModelIndex& index) { slotItemClicked(index); },
                                  [this](const QModelIndex&) { slotRename(); },
                                  [this](const QModelIndex&) { slotDelete(); },
                                  [this](const QModelIndex&, const QPoint& at) { slotCustomContextMenu(at); }});
    // setItemDelegate in setupUi has already connected the tree's own handler, which runs first
    // and releases the editor with deleteLater, so slotCloseEditor can still read its text.
    connect(m_delegate, &QAbstractItemDelegate::closeEditor, this, &BookmarkView::slotCloseEditor);
    // A move reported by the model is passed on as this panel's signal, so moves leave the panel
    // the same way as additions, deletions and renames.
    connect(m_model, &BookmarkModel::modelMoveRow, this, &BookmarkView::signalMoveBookmark);
    updateActions();
}

// The queue is deleted by hand because QObject deletes children in the base destructor, after
// m_controller is gone, while the queue's callbacks read m_controller. The exchange clears
// m_requests first, so code reached during the deletion finds null and not a half-destroyed queue.
BookmarkView::~BookmarkView()
{
    // Its places in the document's queue are given back while the controller is still here.
    delete std::exchange(m_requests, nullptr);
}

// Creates the header, the two pages of m_stacked and the tree with its model and delegate. The
// order of the pages matters: other methods address them by number.
void BookmarkView::setupUi()
{
    auto* main = new QVBoxLayout(this);
    main->setSpacing(20);
    main->setContentsMargins(0, 0, 0, 0);

    auto* header = new QWidget(this);
    auto* headerLayout = new QVBoxLayout(header);
    headerLayout->setSpacing(20);
    headerLayout->setContentsMargins(16, 16, 20, 0);
    auto* row1 = new QHBoxLayout();
    row1->setSpacing(0);
    row1->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Bookmark"), header);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    bold.setItalic(false);
    title->setFont(bold);
    m_closeBtn = toolButton(header, "bookmarkClose", QStringLiteral(":/img/thumbnail/thumbnailClose.png"), QString());
    m_closeBtn->setFixedSize(16, 16);
    m_closeBtn->setIconSize(QSize(16, 16));
    // This button has no tooltip, so its purpose is given to screen readers here.
    m_closeBtn->setAccessibleName(tr("Close"));
    row1->addWidget(title);
    row1->addStretch();
    row1->addWidget(m_closeBtn);
    headerLayout->addLayout(row1);
    auto* row2 = new QHBoxLayout();
    row2->setSpacing(12);
    row2->setContentsMargins(0, 0, 0, 0);
    m_moreBtn = toolButton(header, "moreBtn", QStringLiteral(":/img/bookmark/more.png"), tr("More"));
    m_addBtn = toolButton(header, "addBtn", QStringLiteral(":/img/bookmark/add.png"), tr("Add Bookmarks"));
    m_renameBtn = toolButton(header, "renameBtn", QStringLiteral(":/img/bookmark/rename.png"), tr("Rename"));
    m_deleteBtn = toolButton(header, "deleteBtn", QStringLiteral(":/img/bookmark/delete.png"), tr("Delete"));
    m_shrinkBtn = toolButton(header, "shrinkTextSizeBtn", QStringLiteral(":/img/bookmark/shrinkText.png"), tr("Shrink Text"));
    m_enlargeBtn =
        toolButton(header, "enlargeTextSizeBtn", QStringLiteral(":/img/bookmark/enlargeText.png"), tr("Enlarge Text"));
    for (QPushButton* button : {m_moreBtn, m_addBtn, m_renameBtn, m_deleteBtn, m_shrinkBtn, m_enlargeBtn})
        row2->addWidget(button);
    row2->addStretch();
    headerLayout->addLayout(row2);
    main->addWidget(header);

    m_stacked = new QStackedWidget(this);
    auto* empty = new QWidget();
    auto* emptyLayout = new QVBoxLayout(empty);
    emptyLayout->setSpacing(8);
    emptyLayout->setAlignment(Qt::AlignCenter);
    auto* picture = new QLabel(empty);
    picture->setObjectName(QStringLiteral("bookmarkEmpty"));
    picture->setPixmap(GuiUtil::icon(QStringLiteral(":/img/comment/emptyPixmap.svg")).pixmap(QSize(120, 120)));
    picture->setAlignment(Qt::AlignCenter);
    auto* text = new QLabel(tr("No bookmark"), empty);
    text->setObjectName(QStringLiteral("bookmarkEmptyLabel"));
    text->setAlignment(Qt::AlignCenter);
    // The equal outer stretches centre the content: picture and text share 8 of 48 parts and the
    // space above and below takes 20 each.
    emptyLayout->addStretch(20);
    emptyLayout->addWidget(picture, 4);
    emptyLayout->addWidget(text, 4);
    emptyLayout->addStretch(20);
    // Page 0 is the empty page and page 1 the tree. updateEmptyPage and slotAddBtnClicked depend
    // on these numbers.
    m_stacked->addWidget(empty);

    auto* treePage = new QWidget();
    auto* treeLayout = new QVBoxLayout(treePage);
    treeLayout->setSpacing(0);
    treeLayout->setContentsMargins(20, 0, 0, 0);
    m_treeView = new BookmarkTreeView(m_controller, treePage);
    m_treeView->setObjectName(QStringLiteral("treeView"));
    m_treeView->setAccessibleName(tr("Bookmarks"));
    // Needed for customContextMenuRequested to be emitted. For a scroll area the point it carries
    // is in viewport coordinates.
    m_treeView->setContextMenuPolicy(Qt::CustomContextMenu);
    m_treeView->setFrameShape(QFrame::NoFrame);
    m_model = new BookmarkModel(m_controller, this);
    // setItemDelegate does not take ownership; the delegate lives as long as the tree because its
    // constructor makes the tree its parent.
    m_delegate = new BookmarkItemDelegate(m_controller, m_treeView);
    m_treeView->setModel(m_model);
    m_treeView->setItemDelegate(m_delegate);
    treeLayout->addWidget(m_treeView);
    m_stacked->addWidget(treePage);
    m_stacked->setCurrentIndex(0);
    main->addWidget(m_stacked);
}

// Fills the one menu that serves both the More button and a right click on a row. The entries call
// the same slots as the header buttons where both exist.
void BookmarkView::initMenu()
{
    m_menu = new QMenu(this);
    m_menu->setFixedWidth(188);
    m_menu->setStyle(new MenuStyle(m_menu));
    // Returns the action so that the entries updateActions switches on and off can be kept in
    // members. The others stay enabled, and their slots deal with a missing current row
    // themselves.
    auto add = [this](const QString& icon, const QString& text, void (BookmarkView::*slot)()) {
        QAction* action = m_menu->addAction(GuiUtil::icon(icon), text);
        connect(action, &QAction::triggered, this, slot);
        return action;
    };
    m_deleteAction = add(QStringLiteral(":/img/bookmark/delete.png"), tr("Delete"), &BookmarkView::slotDelete);
    add(QStringLiteral(":/img/bookmark/rename.png"), tr("Rename"), &BookmarkView::slotRename);
    add(QStringLiteral(":/img/bookmark/add.png"), tr("Add Bookmarks"), &BookmarkView::slotAddBtnClicked);
    add(QStringLiteral(":/img/bookmark/addChild.png"), tr("Add Sub-Bookmark"), &BookmarkView::slotAddChild);
    m_menu->addSeparator();
    m_expandAction = add(QStringLiteral(":/img/bookmark/expand.png"), tr("Expand All Bookmarks"),
                         &BookmarkView::slotExpandAllBookmarks);
    m_collapseAction = add(QStringLiteral(":/img/bookmark/collapse.png"), tr("Collapse All Bookmarks"),
                           &BookmarkView::slotCollapseAllBookmarks);
    m_menu->addSeparator();
    add(QStringLiteral(":/img/bookmark/print.png"), tr("Print Page"), &BookmarkView::slotPrintPage);
    m_menu->addSeparator();
    m_destinationAction = add(QStringLiteral(":/img/bookmark/setDestination.png"), tr("Set Destination"),
                              &BookmarkView::slotSetdestination);
    m_propertiesAction =
        add(QStringLiteral(":/img/bookmark/properties.png"), tr("Properties"), &BookmarkView::slotProperties);
    m_moreBtn->setMenu(m_menu);
}

// Null without a controller or a document.
IDocument* BookmarkView::engineDocument() const
{
    return m_controller && m_controller->document() ? m_controller->document()->engineDocument() : nullptr;
}

BookmarkData* BookmarkView::rootItem() const
{
    return m_model->rootItem();
}

// The slots call this before any permission check, so an attempt is counted even if editAllowed
// then refuses it.
void BookmarkView::sendUsage(const QString& label) const
{
    GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("Bookmark"), label);
}

// False means stop now: the caller returns, and the permission side keeps the retry to start the
// action again. Without a controller the answer is false and the retry is dropped. A true result
// therefore also proves that m_controller is set, which slotProperties uses.
bool BookmarkView::editAllowed(std::function<void()> retry) const
{
    return m_controller &&
           m_controller->permissions().permissionGranted(PermissionOperation::Edit, this, std::move(retry));
}

// Without an open document view this is a default-constructed destination, which the callers pass
// on as it is.
PDSDK_Dest BookmarkView::currentDestination() const
{
    const QSharedPointer<DocumentView> view = m_controller ? DocumentView::of(m_controller) : nullptr;
    return view ? view->motion()->currentDestination() : PDSDK_Dest();
}

QModelIndexList BookmarkView::selectedRows() const
{
    return m_treeView->selectionModel() ? m_treeView->selectionModel()->selectedRows(0) : QModelIndexList();
}

// The index and old title are stored before the editor opens, because slotCloseEditor compares
// against them. If createEditor refuses for now, its retry goes straight to the tree's edit and
// skips this method, so the stored values have to be there already.
void BookmarkView::editIndex(const QModelIndex& index)
{
    if (!index.isValid())
        return;
    m_renameIndex = index;
    m_oldTitle = index.data(Qt::DisplayRole).toString();
    m_treeView->edit(index);
}

void BookmarkView::updateEmptyPage()
{
    // Counting the root's children is enough: with no top-level bookmark there is nothing to show.
    m_stacked->setCurrentIndex(m_model->rootItem()->childCount() > 0 ? 1 : 0);
}

void BookmarkView::updateActions()
{
    updateEmptyPage();
    bool nested = false;
    // Looking at the top level is enough, since deeper nesting needs a top-level bookmark with
    // children. For 3 top-level bookmarks without children both entries are disabled.
    for (BookmarkData* top : m_model->rootItem()->children())
        nested = nested || top->childCount() > 0;
    m_expandAction->setEnabled(nested);
    m_collapseAction->setEnabled(nested);
    const bool current = m_treeView->currentIndex().isValid();
    m_deleteAction->setEnabled(current);
    m_destinationAction->setEnabled(current);
    m_propertiesAction->setEnabled(current);
}

void BookmarkView::setWrapLongBookmarks(bool wrap)
{
    m_delegate->setWrapLongBookmarks(wrap);
    // The tree keeps the row heights it has laid out, so a new wrap setting shows only after a
    // fresh layout asks sizeHint again.
    m_treeView->doItemsLayout();
    m_treeView->viewport()->update();
}

void BookmarkView::slotAddBtnClicked()
{
    sendUsage(QStringLiteral("AddBookmark"));
    if (!editAllowed([this] { slotAddBtnClicked(); }))
        return;
    const QModelIndex current = m_treeView->currentIndex();
    // The default is the end of the top level: with 5 top-level bookmarks and no current row the
    // position is 5. With a current row the new bookmark becomes its next sibling, so row 2 gives
    // position 3 under the same parent.
    int position = m_model->rootItem()->childCount();
    QModelIndex parentIndex;
    if (current.isValid()) {
        position = current.row() + 1;
        parentIndex = current.parent();
    }
    emit signalAddBtnClicked(tr("New Bookmark"), currentDestination(), position, parentIndex);
    // The tree page has to be in front even if this is the first bookmark, as the empty page was
    // shown until now.
    m_stacked->setCurrentIndex(1);
}

void BookmarkView::slotAddChild()
{
    sendUsage(QStringLiteral("AddChildBookmark"));
    if (!editAllowed([this] { slotAddChild(); }))
        return;
    const QModelIndex current = m_treeView->currentIndex();
    if (!current.isValid())
        return;
    // Position 0 makes it the first child. Without a current row nothing is added, unlike
    // slotAddBtnClicked, which has the top level to fall back on.
    emit signalAddBtnClicked(tr("New Bookmark"), currentDestination(), 0, current.siblingAtColumn(0));
}

void BookmarkView::slotRename()
{
    sendUsage(QStringLiteral("RenameBookmark"));
    if (!editAllowed([this] { slotRename(); }))
        return;
    // siblingAtColumn on an invalid index gives an invalid one, so having no current row is caught
    // by the check below.
    const QModelIndex current = m_treeView->currentIndex().siblingAtColumn(0);
    if (current.isValid())
        editIndex(current);
}

// Called when the title editor closes, whatever the reason. A title equal to the one stored by
// editIndex emits nothing, so opening and leaving the editor does not count as a rename.
void BookmarkView::slotCloseEditor(QWidget* editor, QAbstractItemDelegate::EndEditHint /*hint*/)
{
    auto* line = qobject_cast<QLineEdit*>(editor);
    if (!line || !m_renameIndex.isValid())
        return;
    // Any way out of the editor, Escape included, keeps a changed title.
    const QString text = line->text();
    if (text == m_oldTitle)
        return;
    emit signalChangeTitle(m_oldTitle, text, m_renameIndex);
}

void BookmarkView::slotDelete()
{
    sendUsage(QStringLiteral("DeleteBookmark"));
    if (!editAllowed([this] { slotDelete(); }))
        return;
    // The tree allows a single selection, so the list holds one row at most.
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    emit signalDeleteBtnClicked(rows);
    updateActions();
}

// Permission comes before the question, so the user does not confirm a change that is then
// refused. The row and the destination are both read after the dialog closes, so they are those at
// the moment of OK.
void BookmarkView::slotSetdestination()
{
    sendUsage(QStringLiteral("SetDestination"));
    if (!editAllowed([this] { slotSetdestination(); }))
        return;
    const int answer = DialogMgr::execMessage(tr("Set Destination"),
                                              tr("Are you sure you want to set the destination to the current page?"),
                                              DialogMgr::IconWarning, 0x700);
    if (answer != DialogMgr::BtnOk)
        return;
    const QModelIndex current = m_treeView->currentIndex().siblingAtColumn(0);
    if (current.isValid())
        emit signalChangePageNumber(currentDestination(), current);
}

// The dialog opens without asking for permission, so the properties can be looked at in a document
// that may not be edited. Permission is asked for only on Apply, and without a retry.
void BookmarkView::slotProperties()
{
    sendUsage(QStringLiteral("BookmarkProperties"));
    const QModelIndexList rows = selectedRows();
    if (rows.isEmpty())
        return;
    const QFont font = rows.first().data(Qt::FontRole).value<QFont>();
    const QColor color = rows.first().data(Qt::ForegroundRole).value<QColor>();
    auto dialog = QSharedPointer<BookmarkPropDialog>::create(font, color, this);
    const int result = DialogMgr::exec(dialog, 0x900);
    if (result != DialogMgr::BtnApply || !editAllowed())
        return;
    // QUndoStack::push runs a command's redo at once, so pushing is also what applies the change.
    // The font and the colour are separate commands and are undone one at a time; a value left
    // unchanged pushes nothing.
    QUndoStack* stack = m_controller->undoStack().data();
    if (dialog->isFontChanged())
        stack->push(new BookmarkChangeFontCommand(dialog->selectedFont(), rows, this));
    if (dialog->isColorChanged())
        stack->push(new BookmarkColorCommand(dialog->selectedColor(), rows, this));
}

void BookmarkView::slotPrintPage()
{
    sendUsage(QStringLiteral("PrintPage"));
    // The page of the bookmark the menu was opened on; without one, the view's current page.
    const QModelIndex current = m_treeView->currentIndex().siblingAtColumn(0);
    // -1 stands for no bookmark. This only reads the document, so no edit permission is asked for.
    const int page = current.isValid() ? m_model->itemOf(current)->pageIndex() : -1;
    if (m_controller)
        m_controller->printRoute().printCurrentPage(page);
}

void BookmarkView::slotExpandAllBookmarks()
{
    sendUsage(QStringLiteral("ExpandBookmarks"));
    m_treeView->expandAll();
}

void BookmarkView::slotCollapseAllBookmarks()
{
    sendUsage(QStringLiteral("CollapseBookmarks"));
    m_treeView->collapseAll();
}

void BookmarkView::slotEnlargeTextSize()
{
    sendUsage(QStringLiteral("EnlargeText"));
    // The model's answer decides whether this button stays enabled; false switches it off until
    // slotShrinkTextSize switches it on again. The new layout is needed because the text has
    // changed size.
    const bool grew = m_model->enlargeTextSize();
    m_shrinkBtn->setEnabled(true);
    m_enlargeBtn->setEnabled(grew);
    m_treeView->doItemsLayout();
    update();
}

void BookmarkView::slotShrinkTextSize()
{
    sendUsage(QStringLiteral("ReduceText"));
    // The mirror of slotEnlargeTextSize: false switches off shrinking, while enlarging is switched
    // on in either case.
    const bool shrank = m_model->shrinkTextSize();
    m_shrinkBtn->setEnabled(shrank);
    m_enlargeBtn->setEnabled(true);
    m_treeView->doItemsLayout();
    update();
}

void BookmarkView::slotItemClicked(const QModelIndex& index)
{
    m_deleteBtn->setEnabled(true);
    // A page of -1 means that the bookmark leads nowhere, the same value notify stores when the
    // engine gives no destination. Such a click leaves the page view where it is.
    const PDSDK_Dest dest = index.data(BookmarkModel::DestRole).value<PDSDK_Dest>();
    if (dest.page == -1)
        return;
    if (const QSharedPointer<DocumentView> view = m_controller ? DocumentView::of(m_controller) : nullptr)
        view->motion()->gotoDestination(dest);
}

void BookmarkView::slotCustomContextMenu(const QPoint& pos)
{
    // No menu over empty space. popup returns at once and emits aboutToShow, so updateActions
    // still sets the entries for the current row.
    if (m_treeView->indexAt(pos).isValid())
        m_menu->popup(m_treeView->viewport()->mapToGlobal(pos));
}

void BookmarkView::showEvent(QShowEvent* event)
{
    // The bookmarks are read once, when the panel is first shown with a document; without one the
    // next show tries again. m_loaded is set before parsing, so another show event during the
    // parse does not start a second one.
    if (!m_loaded && m_controller && m_controller->document()) {
        m_loaded = true;
        m_bookmarkController->parseBookmarks(engineDocument());
    }
    QWidget::showEvent(event);
}

void BookmarkView::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    // Only messages sent after the change count: before it, the engine would still give the old
    // pages.
    if (!msg || msg->status != ovd::NotifyMsg::After)
        return;
    if (!(type & (ovd::PagesInserted | ovd::PagesRemoved | ovd::PagesMoved | 16 | 32)))
        return;
    // Engine destinations name page objects, which page changes and their undo carry along:
    // the engine is never written here, only the page numbers shown are read again.
    EngineLock lock;
    // The lock declared above is held to the end of the method and so covers every destination()
    // call in the walk.
    walk(m_model->rootItem(), [](BookmarkData* node) {
        IBookmark* bookmark = node->bookmark();
        if (!bookmark)
            return;
        // A copy of the shown destination in which just the page is replaced. If a page is
        // inserted before a target on page 4, the engine now reads 5, dest.page becomes 5 and the
        // other fields stay as they were.
        PDSDK_Dest dest = node->dest();
        PDSDK_Dest read;
        if (bookmark->destination(read))
            dest.page = read.page;
        else
            dest.page = -1;
        node->setDest(dest);
    });
    // The page number is read from the model each time a row is painted, so a repaint is enough to
    // show the new values.
    m_treeView->viewport()->update();
}
