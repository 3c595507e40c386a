/*
 * Builds the comments page and moves data between the document, the tree and the annotation
 * commands. Records arrive in batches through setComments() or singly through slotAddComment(),
 * are held in m_model, pass through m_proxy for filtering and sorting, and are shown by m_tree.
 * Indexes from the tree belong to the proxy and must be mapped before m_model can use them, while
 * findCommentIndex() and slotChangeComment() deal in model indexes. m_currentIndex is the shared
 * target of Edit and Delete, set by presses, the option button and the row keys. Item type 0 is a
 * group, type 1 a comment or a reply.
 */
#include "navigation/CommentList.h"

#include "app/GaDealer.h"
#include "app/GuiUtil.h"
#include "app/MessageCenter.h"
#include "app/SignalCenter.h"
#include "engine/AnnotData.h"
#include "engine/DocBusinessController.h"
#include "navigation/CommentBusinessController.h"
#include "navigation/CommentFilter.h"
#include "navigation/CommentListDelegate.h"
#include "navigation/CommentModel.h"
#include "navigation/CommentSortFilterProxyModel.h"
#include "navigation/CommentTreeItem.h"
#include "navigation/CommentTreeView.h"
#include "view/AnnotActions.h"
#include "view/DocumentView.h"
#include "view/PDFModeBase.h"
#include "view/PageItem.h"
#include "widgets/MenuStyle.h"
#include "widgets/RowKeys.h"

#include <QAction>
#include <QActionGroup>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// The icon size equals the button size, so the picture fills the whole 20 by 20 button. The button
// belongs to the given parent, which deletes it.
QPushButton* toolButton(const QString& name, const QString& icon, QWidget* parent)
{
    auto* button = new QPushButton(parent);
    button->setObjectName(name);
    button->setFixedSize(20, 20);
    button->setIconSize(QSize(20, 20));
    button->setIcon(GuiUtil::icon(icon));
    return button;
}

} // namespace

CommentList::CommentList(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QFrame(parent), m_docController(controller)
{
    // Has to come first: it creates m_tree, m_stack, m_search and the buttons that the rest of the
    // constructor configures and connects.
    setupUi();
    // The helper is handed a list whose m_model is still null. Parsing is started later, by
    // showEvent() or notify(), when the model is in place.
    m_businessController = QSharedPointer<CommentBusinessController>::create(this);
    // The controller may be null. The list then still works as a view, but gets no page messages,
    // does not jump to annotations and has no annotation commands to call.
    if (m_docController)
        m_docController->messageCenter()->registerListener(ovd::PageContentMessages, this);

    m_tree->setIndentation(0);
    m_tree->header()->hide();
    m_tree->setSortingEnabled(true);
    // No model is set yet, so nothing is sorted here. The header remembers column 0 and the
    // descending order, and the view applies them when setModel() is called below.
    m_tree->sortByColumn(0, Qt::DescendingOrder);
    connect(m_tree, &QAbstractItemView::pressed, this, &CommentList::slotItemClicked);
    connect(m_tree, &QAbstractItemView::doubleClicked, this, &CommentList::slotItemDoubleClicked);
    // The same from the keyboard, for the focused comment: the menu acts on the current one.
    RowKeys::install(m_tree, {[this](const QModelIndex& index) { slotItemClicked(index); },
                              [this](const QModelIndex& index) {
                                  m_currentIndex = index;
                                  editCurrent();
                              },
                              [this](const QModelIndex& index) {
                                  m_currentIndex = index;
                                  deleteCurrent();
                              },
                              [this](const QModelIndex& index, const QPoint& at) {
                                  m_currentIndex = index;
                                  // The point arrives in viewport coordinates, but slotTreeMenu()
                                  // expects those of this frame, as customContextMenuRequested
                                  // delivers them. Going through global coordinates converts one
                                  // into the other.
                                  slotTreeMenu(mapFromGlobal(m_tree->viewport()->mapToGlobal(at)));
                              }});

    m_model = new CommentModel(this);
    connect(m_model, &CommentModel::commentChange, this, &CommentList::slotChangeComment);
    m_proxy = new CommentSortFilterProxyModel(this);
    m_proxy->setSourceModel(m_model);
    m_tree->setModel(m_proxy);
    // A reset makes the view forget which rows were open, so comments with replies have to be
    // opened again. A layout change gets the same treatment.
    connect(m_proxy, &QAbstractItemModel::modelReset, this, [this] { expandThreads(); });
    connect(m_proxy, &QAbstractItemModel::layoutChanged, this, [this] { expandThreads(); });
    connect(m_proxy, &QAbstractItemModel::rowsInserted, this, [this](const QModelIndex& parent) {
        // Three cases: with an invalid parent new groups came in and every group is walked; with a
        // group as parent its comments are walked; otherwise the parent is a comment that just
        // received a reply, and opening that one comment is enough.
        if (!parent.isValid() || parent.data(CommentModel::ItemTypeRole).toInt() == 0)
            expandThreads(parent);
        else if (!m_tree->isExpanded(parent))
            m_tree->expand(parent);
    });
    // Collapse All closes the comments inside the groups as well. When a group is opened again,
    // its comments with replies must be reopened here, or the replies would stay hidden.
    connect(m_tree, &QTreeView::expanded, this, [this](const QModelIndex& index) {
        if (index.data(CommentModel::ItemTypeRole).toInt() == 0)
            expandThreads(index);
    });

    m_delegate = new CommentListDelegate(this);
    // The delegate's event filter recognises the viewport by this property value. Without it the
    // filter would pass the mouse events on, and the option button would neither light up nor
    // react to a press.
    m_tree->viewport()->setProperty("initName", QStringLiteral("CommentListViewport"));
    m_tree->viewport()->installEventFilter(m_delegate);
    connect(m_delegate, &CommentListDelegate::signalOptionClicked, this, &CommentList::slotOptionClicked);
    m_tree->setItemDelegate(m_delegate);

    setupMenus();
    setupTools();

    m_filter = new CommentFilter(this);
    connect(m_filter, &CommentFilter::signalConfirm, this, &CommentList::slotFilterRegExpChanged);
    setContextMenuPolicy(Qt::CustomContextMenu);
    // The frame itself asks for the menu, so the position is relative to the frame and not to the
    // tree's viewport.
    connect(this, &QWidget::customContextMenuRequested, this, &CommentList::slotTreeMenu);
    connect(m_close, &QPushButton::clicked, this, &CommentList::toHideNaviView);
}

CommentList::~CommentList()
{
    // The menu has no parent widget; the tree goes before the model it shows.
    delete m_contextMenu;
    m_tree->setModel(nullptr);
}

// Creates and arranges the widgets but connects nothing. The order of the stack's pages matters:
// index 0 is the empty page and index 1 the tree, and updateToolState() and the search slot switch
// by these numbers.
void CommentList::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("CommentList"));
    resize(262, 552);
    setWindowTitle(QStringLiteral("Frame"));
    auto* outer = new QVBoxLayout(this);
    outer->setObjectName(QStringLiteral("verticalLayout_5"));
    outer->setSpacing(0);
    outer->setContentsMargins(0, 0, 0, 0);

    auto* top = new QWidget(this);
    top->setObjectName(QStringLiteral("widget_2"));
    auto* topLayout = new QVBoxLayout(top);
    topLayout->setObjectName(QStringLiteral("verticalLayout_3"));
    topLayout->setSpacing(0);
    topLayout->setContentsMargins(20, 16, 20, 20);
    auto* column = new QVBoxLayout();
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setSpacing(12);
    auto* heads = new QVBoxLayout();
    heads->setObjectName(QStringLiteral("verticalLayout"));
    heads->setSpacing(16);

    auto* titleRow = new QHBoxLayout();
    titleRow->setObjectName(QStringLiteral("horizontalLayout_2"));
    auto* title = new QLabel(tr("Comment List"), top);
    title->setObjectName(QStringLiteral("label"));
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    m_close = new QPushButton(top);
    m_close->setObjectName(QStringLiteral("commentListClose"));
    m_close->setFixedSize(16, 16);
    m_close->setIconSize(QSize(16, 16));
    m_close->setIcon(GuiUtil::icon(QStringLiteral(":/img/thumbnail/thumbnailClose.png")));
    m_close->setFlat(true);
    m_close->setAccessibleName(tr("Close"));
    titleRow->addWidget(title);
    titleRow->addWidget(m_close);

    auto* tools = new QHBoxLayout();
    tools->setObjectName(QStringLiteral("horizontalLayout"));
    tools->setSpacing(12);
    m_explainAll =
        toolButton(QStringLiteral("commentExplainAll"), QStringLiteral(":/img/comment/commentExplainAll.png"), top);
    m_collapseAll =
        toolButton(QStringLiteral("commentCollapseAll"), QStringLiteral(":/img/comment/commentCollapseAll.png"), top);
    m_sort = toolButton(QStringLiteral("commentSort"), QStringLiteral(":/img/comment/commentSort.png"), top);
    m_filterButton =
        toolButton(QStringLiteral("commentFilter"), QStringLiteral(":/img/comment/commentFilter.png"), top);
    for (QPushButton* button : {m_explainAll, m_collapseAll, m_sort, m_filterButton})
        tools->addWidget(button);
    // Icons only, no tips: named for assistive technology.
    m_explainAll->setAccessibleName(tr("Expand All"));
    m_collapseAll->setAccessibleName(tr("Collapse All"));
    m_sort->setAccessibleName(tr("Group and Sort"));
    m_filterButton->setAccessibleName(tr("Filter"));
    tools->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    heads->addLayout(titleRow);
    heads->addLayout(tools);

    m_search = new QLineEdit(top);
    m_search->setObjectName(QStringLiteral("commentLineEdit"));
    m_search->setFixedHeight(28);
    m_search->setAccessibleName(tr("Search Comments"));
    column->addLayout(heads);
    column->addWidget(m_search);
    topLayout->addLayout(column);
    outer->addWidget(top);

    m_stack = new QStackedWidget(this);
    m_stack->setObjectName(QStringLiteral("stackedWidget"));
    // buildEmptyPage() uses m_stack as the parent of its page, so the stack has to exist before
    // this call.
    m_stack->addWidget(buildEmptyPage());
    auto* treePage = new QWidget(m_stack);
    treePage->setObjectName(QStringLiteral("page_2"));
    auto* treeLayout = new QVBoxLayout(treePage);
    treeLayout->setObjectName(QStringLiteral("verticalLayout_6"));
    treeLayout->setSpacing(0);
    treeLayout->setContentsMargins(0, 0, 0, 0);
    m_tree = new CommentTreeView(treePage);
    m_tree->setObjectName(QStringLiteral("commentTreeView"));
    m_tree->setAccessibleName(tr("Comments"));
    m_tree->setLineWidth(0);
    m_tree->setFrameShape(QFrame::NoFrame);
    treeLayout->addWidget(m_tree);
    m_stack->addWidget(treePage);
    m_stack->setCurrentIndex(0);
    outer->addWidget(m_stack);
}

QWidget* CommentList::buildEmptyPage()
{
    auto* page = new QWidget(m_stack);
    page->setObjectName(QStringLiteral("page"));
    auto* layout = new QVBoxLayout(page);
    layout->setObjectName(QStringLiteral("verticalLayout_4"));
    layout->setSpacing(0);
    layout->setContentsMargins(0, 0, 0, 0);
    // This spacer and its twin at the end have the same size and policy, so they share the free
    // height equally and keep the picture and text in the middle.
    layout->addItem(new QSpacerItem(20, 154, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout_3"));
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    auto* picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("emptyPixmap"));
    picture->setFixedSize(62, 72);
    row->addWidget(picture);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    layout->addLayout(row);
    auto* text = new QLabel(tr("No comments exist in the document."), page);
    text->setObjectName(QStringLiteral("emptyText"));
    text->setAlignment(Qt::AlignCenter);
    text->setWordWrap(true);
    layout->addWidget(text);
    layout->addItem(new QSpacerItem(20, 154, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return page;
}

void CommentList::setupTools()
{
    m_search->setPlaceholderText(tr("Search..."));
    QAction* find = m_search->addAction(GuiUtil::icon(QStringLiteral(":/img/comment/commentSearch.svg")),
                                        QLineEdit::LeadingPosition);
    find->setObjectName(QStringLiteral("commentSearch"));
    find->setText(tr("Search"));
    if (auto* clear = m_search->findChild<QAction*>(QStringLiteral("_q_qlineeditclearaction")))
        clear->setIcon(GuiUtil::icon(QStringLiteral(":/img/comment/commentLineDelete.png")));
    connect(m_search, &QLineEdit::textChanged, this, &CommentList::slotFilterRegularExpressionChanged);

    // There is nothing to sort, filter or fold yet. updateToolState() turns the buttons on once
    // the model holds comments.
    for (QPushButton* button : {m_collapseAll, m_explainAll, m_filterButton, m_sort})
        button->setEnabled(false);
    // The two fold buttons work as a pair: after a full collapse there is nothing left to
    // collapse, so this one goes off and its partner comes on. The states are set directly,
    // without counting the groups as updateToolState() does.
    connect(m_collapseAll, &QPushButton::clicked, this, [this] {
        sendEvent(QStringLiteral("CollapseCommentList"));
        m_tree->collapseAll();
        m_collapseAll->setEnabled(false);
        m_explainAll->setEnabled(true);
    });
    connect(m_explainAll, &QPushButton::clicked, this, [this] {
        sendEvent(QStringLiteral("ExplainCommentList"));
        m_tree->expandAll();
        m_explainAll->setEnabled(false);
        m_collapseAll->setEnabled(true);
    });
    connect(m_filterButton, &QPushButton::clicked, this, &CommentList::slotCommentFilterShow);
}

void CommentList::setupMenus()
{
    m_sortMenu = new QMenu(this);
    m_sortMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    m_sortMenu->setObjectName(QStringLiteral("CommentSortMenu"));
    m_sortMenu->setFixedSize(136, 142);
    auto* group = new QActionGroup(m_sortMenu);
    group->setExclusive(true);
    // The texts are only marked for translation here; tr() looks them up in the loop when the
    // action is made. The label is sent with the usage event and stays untranslated.
    const struct {
        const char* text;
        int mode;
        const char* label;
    } entries[] = {{QT_TR_NOOP("Page"), CommentModel::ByPage, "SortByPage"},
                   {QT_TR_NOOP("Date"), CommentModel::ByDate, "SortByDate"},
                   {QT_TR_NOOP("Author"), CommentModel::ByAuthor, "SortByAuthor"},
                   {QT_TR_NOOP("Type"), CommentModel::ByType, "SoryByType"}};
    for (const auto& entry : entries) {
        QAction* action = m_sortMenu->addAction(tr(entry.text));
        action->setCheckable(true);
        action->setChecked(entry.mode == CommentModel::ByPage);
        group->addAction(action);
        // Copies for the lambda, which runs long after this function has returned. The entries
        // array is local, so a captured reference to it would dangle.
        const int mode = entry.mode;
        const QString label = QString::fromLatin1(entry.label);
        connect(action, &QAction::triggered, this, [this, mode, label] { setGroupMode(mode, label); });
    }
    m_sort->setMenu(m_sortMenu);

    m_contextMenu = new QMenu();
    m_contextMenu->setWindowFlag(Qt::NoDropShadowWindowHint);
    auto* style = new MenuStyle();
    // QWidget::setStyle() does not take ownership of the style. With the menu as its parent, the
    // style is deleted together with the menu.
    style->setParent(m_contextMenu);
    m_contextMenu->setStyle(style);
    QAction* edit =
        m_contextMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/comment/commentEdit.png")), tr("Edit"));
    QAction* remove =
        m_contextMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/comment/commentDelete.png")), tr("Delete"));
    connect(edit, &QAction::triggered, this, &CommentList::editCurrent);
    connect(remove, &QAction::triggered, this, &CommentList::deleteCurrent);
}

void CommentList::sendEvent(const QString& label) const
{
    GaDealer::instance()->sendEvent(QStringLiteral("NavigationPane"), QStringLiteral("CommentList"), label, false);
}

// The tools are refreshed last because their state depends on the model's top rows and on which of
// them are open, and regrouping replaces those rows.
void CommentList::setGroupMode(int mode, const QString& label)
{
    sendEvent(label);
    m_model->setGroupMode(mode);
    m_tree->viewport()->update();
    updateToolState();
}

QString CommentList::searchText() const
{
    return m_search->text();
}

// Expects an index of the proxy and maps it to the model, since itemOf() works on model rows. An
// invalid index gives a null record, so callers have to test the result.
QSharedPointer<ovd::AnnotData> CommentList::recordOf(const QModelIndex& proxyIndex) const
{
    const QModelIndex source = m_proxy->mapToSource(proxyIndex);
    if (!source.isValid())
        return {};
    return m_model->itemOf(source)->annotData();
}

// Null without a controller, and also when the manager registered for the comment mode is not an
// AnnotActions, because the cast then fails. Both callers test for it.
AnnotActions* CommentList::annotModeManager() const
{
    if (!m_docController)
        return nullptr;
    return dynamic_cast<AnnotActions*>(m_docController->modes().modeManager(ModeType::Comment).data());
}

// Reading the comments is put off until the page is first shown. m_shown also gates
// slotAddComment(): records announced earlier can be skipped, since this first read collects them.
// Later shows keep the model as it is.
void CommentList::showEvent(QShowEvent* event)
{
    if (!m_shown) {
        m_shown = true;
        // Its icon comes from the desktop's icon theme, which takes a while to read the first
        // time: a list nobody opens needs none.
        m_search->setClearButtonEnabled(true);
        m_model->clear();
        m_businessController->slotParseComment();
    }
    QFrame::showEvent(event);
}

void CommentList::resizeEvent(QResizeEvent* event)
{
    // Comment text wraps to the width of the tree, so a new width changes the row heights, and the
    // cached row layout has to be worked out again.
    m_tree->relayoutRows();
    QFrame::resizeEvent(event);
}

void CommentList::notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg)
{
    // A mask of the message bits that lead to a new read: 1 + 2 + 4 + 16 + 32 = 55. A message of
    // type 4 gives 4 & 55 = 4 and passes; type 8 gives 0 and is ignored. Messages whose status is
    // not 1 are dropped too.
    const int structural = 1 | 2 | 4 | 16 | 32;
    if (!msg || msg->status != 1 || !(int(type) & structural))
        return;
    // A page structure change renumbers pages under every comment: read them all again.
    m_model->clear();
    m_businessController->slotParseComment();
}

// Adds to what the model already holds, so showEvent() and notify() clear it before they start a
// read. An empty list still refreshes the tools, which is what brings up the empty page for a
// document without comments.
void CommentList::setComments(const QList<CommentTreeItem*>& comments)
{
    if (!comments.isEmpty())
        m_model->addComments(comments);
    updateToolState();
}

// Opens comments, not groups, so a group the user has closed stays closed. Called without a parent
// it calls itself once for each group and goes no deeper than that group's comments.
void CommentList::expandThreads(const QModelIndex& parent)
{
    // Under the root: every group's comments; under a group: its comments.
    if (!parent.isValid()) {
        for (int row = 0; row < m_proxy->rowCount(); ++row)
            expandThreads(m_proxy->index(row, 0));
        return;
    }
    for (int row = 0; row < m_proxy->rowCount(parent); ++row) {
        const QModelIndex comment = m_proxy->index(row, 0, parent);
        // Skipping rows without replies and rows already open avoids needless expanded signals
        // from the tree.
        if (m_proxy->rowCount(comment) > 0 && !m_tree->isExpanded(comment))
            m_tree->expand(comment);
    }
}

void CommentList::updateToolState()
{
    // Asks the model and not the proxy, so a filter that hides everything does not count as an
    // empty document: the tools stay usable and the filter can be changed back.
    const bool empty = m_model->commentMap().isEmpty();
    for (QPushButton* button : {m_filterButton, m_sort, m_collapseAll, m_explainAll})
        button->setEnabled(!empty);
    m_stack->setCurrentIndex(empty ? 0 : 1);
    int expanded = 0;
    int collapsed = 0;
    // Counts groups by model row; a group hidden by the filter has no proxy index and counts as
    // collapsed. With three groups, all open gives 3 and 0, so Expand All goes off; all closed
    // gives 0 and 3, so Collapse All goes off; two open gives 2 and 1, and both stay on.
    for (int row = 0; row < m_model->rowCount(); ++row) {
        const QModelIndex shown = m_proxy->mapFromSource(m_model->index(row, 0));
        if (shown.isValid() && m_tree->isExpanded(shown))
            ++expanded;
        else
            ++collapsed;
    }
    if (collapsed == 0)
        m_explainAll->setEnabled(false);
    else if (expanded == 0)
        m_collapseAll->setEnabled(false);
}

// Does nothing before the first show, when showEvent() will read the record anyway. A record
// already listed is updated in place, so announcing it twice does not add a second row.
void CommentList::slotAddComment(QSharedPointer<ovd::AnnotData> record)
{
    if (!m_shown || !record)
        return;
    const QModelIndex known = m_model->findCommentIndex(record);
    if (known.isValid()) {
        m_model->updateComment(m_model->itemOf(known), record);
        return;
    }
    const QModelIndex thread = m_model->threadIndexFor(record);
    // A record that belongs to a thread goes under that comment; otherwise it goes into the group
    // for the current grouping. Either way the new node has type 1, so a reply is told apart by
    // its position and not by its type.
    const QModelIndex group = thread.isValid() ? thread : m_model->groupIndexFor(record);
    CommentTreeItem* groupNode = m_model->itemOf(group);
    auto* node = new CommentTreeItem(groupNode);
    node->setType(1);
    node->setAnnotData(record);
    // Inserted behind the last child of its parent; the order on screen is the proxy's business.
    // adoptReplies() follows because it needs the node to be in the model.
    m_model->insertComment(groupNode->childCount(), node, group);
    m_model->adoptReplies(node);
    m_tree->viewport()->update();
    updateToolState();
}

void CommentList::slotDeleteComment(QSharedPointer<ovd::AnnotData> record)
{
    const QModelIndex index = m_model->findCommentIndex(record);
    if (!index.isValid())
        return;
    // The row is removed under its own parent, which covers both a comment in a group and a reply
    // below a comment.
    m_model->removeRows(index.row(), 1, index.parent());
    updateToolState();
}

void CommentList::slotItemClicked(const QModelIndex& index)
{
    sendEvent(QStringLiteral("ExplainCommentList"));
    if (!index.isValid())
        return;
    // A press anywhere on a group folds or unfolds it and leaves m_currentIndex alone, so Edit and
    // Delete keep their target.
    if (index.data(CommentModel::ItemTypeRole).toInt() == 0) {
        m_tree->setExpanded(index, !m_tree->isExpanded(index));
        updateToolState();
        return;
    }
    // Pressing the current comment again does not move the view a second time, so the reader's
    // scroll position is kept.
    if (index == QModelIndex(m_currentIndex))
        return;
    // Slots connected directly run during this emit, while currentIndex() still returns the
    // previous comment.
    if (m_docController)
        emit m_docController->signalCenter()->focusOut();
    // For a reply the index of the reply itself is stored, although the view goes to the parent's
    // annotation. Edit and Delete therefore act on the reply.
    m_currentIndex = index;
    // A reply is shown with the comment it answers.
    const QSharedPointer<ovd::AnnotData> record = recordOf(CommentModel::isReply(index) ? index.parent() : index);
    const QSharedPointer<DocumentView> view = m_docController ? DocumentView::of(m_docController) : nullptr;
    if (!record || !view)
        return;
    view->motion()->gotoPage(record->pageIndex);
    // The page item can be null, so it is tested before use. The annotation's rectangle is
    // relative to its page and must be mapped to the scene before the view can show it.
    if (PageItem* item = view->pageItemAt(record->pageIndex)) {
        item->createAnnotItem(record);
        view->motion()->setShowViewRect(item->mapRectToScene(record->rect));
    }
}

void CommentList::slotItemDoubleClicked(const QModelIndex& index)
{
    // Marks the row as being edited, which makes the delegate's sizeHint() give it at least 198
    // pixels. The new layout below is what puts that height into effect.
    m_proxy->setData(index, true, CommentModel::EditingRole);
    m_tree->relayoutRows();
}

void CommentList::slotOptionClicked(const QModelIndex& index, const QPoint& point)
{
    // The delegate's event filter swallows a press on the option button, so slotItemClicked() does
    // not run for it and the target has to be stored here. The point is in viewport coordinates,
    // unlike the one slotTreeMenu() takes.
    m_currentIndex = index;
    m_contextMenu->popup(m_tree->viewport()->mapToGlobal(point));
}

// Opens the menu for comments and replies, not for groups or an empty tree. The test uses the
// tree's own current index, while the menu entries act on m_currentIndex.
void CommentList::slotTreeMenu(const QPoint& point)
{
    const QModelIndex current = m_tree->currentIndex();
    if (!current.isValid() || current.data(CommentModel::ItemTypeRole).toInt() == 0)
        return;
    m_contextMenu->popup(mapToGlobal(point));
}

void CommentList::editCurrent()
{
    // The persistent index follows its row when others are inserted or removed and becomes invalid
    // when the row itself goes. This test therefore also covers a comment deleted since it was
    // picked.
    if (!m_currentIndex.isValid())
        return;
    sendEvent(QStringLiteral("EditComment"));
    const QModelIndex index = m_currentIndex;
    m_proxy->setData(index, true, CommentModel::EditingRole);
    m_tree->edit(index);
    m_tree->relayoutRows();
}

void CommentList::deleteCurrent()
{
    if (!m_currentIndex.isValid())
        return;
    sendEvent(QStringLiteral("DeleteComment"));
    // Fetched before the annotation is deleted, because the row may be gone afterwards. No row is
    // removed from the model here; slotDeleteComment() is the slot that does so.
    const QSharedPointer<ovd::AnnotData> record = recordOf(m_currentIndex);
    if (AnnotActions* manager = annotModeManager())
        manager->deleteAnnot(record);
    m_tree->clearSelection();
    // Forgets the target, so a second Delete does nothing until another comment is picked.
    m_currentIndex = QPersistentModelIndex();
}

// The index comes from m_model's own signal, so itemOf() takes it without mapping. Groups are
// ignored because they have no annotation to change.
void CommentList::slotChangeComment(const QModelIndex& index)
{
    CommentTreeItem* node = index.isValid() ? m_model->itemOf(index) : nullptr;
    if (!node || node->type() != 1)
        return;
    if (AnnotActions* manager = annotModeManager())
        manager->pushAnnotWordCommand(node->annotData(), 0x20);
}

void CommentList::slotCommentFilterShow()
{
    m_filter->resetItems();
    // Filled from the whole model and not from the proxy, so the choices belonging to comments
    // that are hidden at the moment can still be ticked again.
    const QMultiMap<int, CommentTreeItem*> comments = m_model->commentMap();
    for (CommentTreeItem* node : comments)
        m_filter->addItem(node);
    m_filter->showAt(m_filterButton->mapToGlobal(m_filterButton->rect().bottomLeft() + QPoint(0, 4)));
}

void CommentList::slotFilterRegExpChanged()
{
    const QString text = m_filter->collectChecked();
    // The mode follows the last action: confirming the filter sets 0, typing in the search box
    // sets 1.
    m_proxy->setFilterMode(0);
    m_proxy->setAuthorFilter(m_filter->authorFilter());
    m_proxy->setColorFilter(m_filter->colorFilter());
    m_proxy->setTypeFilter(m_filter->typeFilter());
    // Mode 0 does not read the expression; setting it (even unchanged) filters again.
    m_proxy->setFilterRegularExpression(text);
    m_proxy->invalidate();
}

void CommentList::slotFilterRegularExpressionChanged(const QString& text)
{
    m_proxy->setFilterMode(1);
    m_proxy->setFilterRegularExpression(QRegularExpression(text, QRegularExpression::CaseInsensitiveOption));
    m_proxy->invalidate();
    // Goes by the rows that pass the filter, unlike updateToolState(), which asks the model. A
    // search without hits thus shows the empty page although the document has comments.
    m_stack->setCurrentIndex(m_proxy->rowCount() > 0 ? 1 : 0);
    m_tree->viewport()->update();
}
