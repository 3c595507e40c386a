/*
 * Builds the chat panel and connects its parts: the list with its model and delegate, the input
 * field, the AiManager and two timers. Typed text leaves through the send slot, on a click or the
 * Enter key, and the manager's signals bring results back into the frame's slots. The
 * constructor's order matters: completeUi creates the send button that connectParts connects, and
 * the first page is shown only once its signals have receivers.
 */
#include "doctab/AiFrame.h"

#include "app/GuiUtil.h"
#include "doctab/AiDataItemModel.h"
#include "doctab/AiDelegate.h"
#include "doctab/AiFrameUi.h"
#include "doctab/FileLabel.h"
#include "engine/DocBusinessController.h"
#include "net/UserRightsCenter.h"
#include "widgets/OvdMenu.h"
#include "widgets/PanelStyle.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QListView>
#include <QPushButton>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextEdit>
#include <QTimer>

#include <cmath>

AiFrame::AiFrame(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QFrame(parent), m_ui(std::make_unique<Ui>()), m_controller(controller)
{
    m_ui->setupUi(this);
    PanelStyle::apply(this);
    // The callback holds only a weak reference, so it does not keep the controller alive by
    // itself. Once the controller is gone, it returns an empty id.
    const QWeakPointer<DocBusinessController> weak = controller.toWeakRef();
    m_aiManager = new AiManager(
        controller,
        [weak] {
            const auto strong = weak.toStrongRef();
            return strong ? strong->fileRecords().cloudFileId() : QString();
        },
        this);
    m_waitTimer = new QTimer(this);
    m_chunkTimer = new QTimer(this);
    m_model = new AiDataItemModel(this);
    // The delegate is a child of the list view it draws for, and is deleted along with it.
    m_delegate = new AiDelegate(m_ui->aiListView, m_ui->aiListView);
    completeUi();
    connectParts();
    showFirstPage();
}

AiFrame::~AiFrame() = default;

int AiFrame::currentPage() const
{
    return m_ui->aiStackedWidget->currentIndex();
}

// Finishes what setupUi leaves open: icons, menu, list and input settings. It runs once, before
// connectParts, which needs the send button made here.
void AiFrame::completeUi()
{
    m_ui->netError->setPixmap(GuiUtil::icon(QStringLiteral(":/img/ai/netError.svg")).pixmap(16, 16));
    m_ui->aiIcon20->setPixmap(GuiUtil::icon(QStringLiteral(":/img/ai/aiIcon20.svg")).pixmap(20, 20));
    m_ui->aiOption->setIcon(GuiUtil::icon(QStringLiteral(":/img/ai/option.svg")));
    m_ui->aiClose->setIcon(GuiUtil::icon(QStringLiteral(":/img/ai/aiFileClose.png")));
    const QPixmap big = GuiUtil::icon(QStringLiteral(":/img/ai/aiIcon80.svg")).pixmap(80, 80);
    m_ui->beginAiIcon80->setPixmap(big);
    m_ui->logInAiIcon80->setPixmap(big);

    // Without a controller the label gets the values of a default DocumentInfo.
    const DocumentInfo info = m_controller ? m_controller->documentInfo() : DocumentInfo();
    m_ui->fileLabel->setFilePath(info.path());
    m_ui->fileLabel->setPageCount(info.pageCount());
    m_ui->fileLabel->setCloseButtonHidden(true);

    m_optionMenu = new OvdMenu(this);
    QAction* clear = m_optionMenu->addAction(GuiUtil::icon(QStringLiteral(":/img/ai/clearConversation.svg")),
                                             tr("Clear Conversation"));
    connect(clear, &QAction::triggered, this, &AiFrame::slotClearConversationClicked);
    m_ui->aiOption->setMenu(m_optionMenu);
    m_ui->netErrorFrame->hide();

    QListView* list = m_ui->aiListView;
    // The delegate handles mouse events only for an object with exactly this name.
    list->viewport()->setProperty("initName", QStringLiteral("aiListView"));
    list->setModel(m_model);
    list->setItemDelegate(m_delegate);
    // With auto scroll on, the list would scroll whenever the delegate makes the item under the
    // mouse current.
    list->setAutoScroll(false);
    list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    list->setEditTriggers(QAbstractItemView::DoubleClicked);
    // One answer can be taller than the whole list; scrolling by item would jump over parts of it.
    list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    list->setAttribute(Qt::WA_InputMethodEnabled, false);
    list->viewport()->setAttribute(Qt::WA_InputMethodEnabled, false);
    // Hover moves drive the copy button and the selectable editor.
    list->viewport()->setAttribute(Qt::WA_Hover);
    list->viewport()->installEventFilter(m_delegate);

    QTextEdit* input = m_ui->aiTextEdit;
    input->installEventFilter(this);
    input->setPlaceholderText(tr("Ask something......"));
    // The wrap width is set in eventFilter at every resize, to keep the text clear of the send
    // button.
    input->setLineWrapMode(QTextEdit::FixedPixelWidth);
    input->setAcceptRichText(false);
    input->setEnabled(false);
    input->setFixedHeight(40);
    // As a child of the input the button lies inside it, and is disabled and enabled together with
    // it.
    m_ui->sendButton = new QPushButton(input);
    m_ui->sendButton->setObjectName(QStringLiteral("sendButton"));
    m_ui->sendButton->setFixedSize(28, 28);
    m_ui->sendButton->setAccessibleName(tr("Send"));
    m_ui->sendButton->setCursor(Qt::PointingHandCursor);

    QScrollBar* bar = list->verticalScrollBar();
    bar->setSingleStep(30);
    bar->setInvertedAppearance(false);
}

void AiFrame::connectParts()
{
    // Copies the item's whole text, not just the part selected in the editor.
    connect(m_delegate, &AiDelegate::signalCopyClicked, this, [](const QModelIndex& index) {
        QApplication::clipboard()->setText(index.data(Qt::DisplayRole).toString());
    });
    connect(m_ui->aiTextEdit, &QTextEdit::textChanged, this, &AiFrame::resizeInput);
    connect(m_ui->aiStackedWidget, &QStackedWidget::currentChanged, this, &AiFrame::slotCurrentChanged);
    connect(m_ui->aiLogin, &QPushButton::clicked, this, &AiFrame::slotLogInButtonClicked);
    connect(m_ui->startButton, &QPushButton::clicked, this, &AiFrame::slotStartClicked);
    connect(m_ui->aiClose, &QPushButton::clicked, this, &AiFrame::closeView);
    listenToScrollBar();
    connect(m_waitTimer, &QTimer::timeout, this, &AiFrame::slotUpdateImage);
    connect(m_ui->sendButton, &QPushButton::clicked, this, &AiFrame::slotSendMessageClicked);
    connect(m_aiManager, &AiManager::signalTextReceived, this, &AiFrame::slotStartAppendMessage);
    connect(m_aiManager, &AiManager::signalFileSaveAndAnalysis, this, &AiFrame::slotFileSaveAndAnalysis);
    connect(m_aiManager, &AiManager::singalCreateSocket, this, &AiFrame::slotCreateSocket);
    connect(m_aiManager, &AiManager::signalClearHistorySuccess, this, &AiFrame::slotClearHistorySuccess);
    connect(m_aiManager, &AiManager::signalOssUploadResult, this, &AiFrame::slotOssUploadReslut);
    connect(m_aiManager, &AiManager::signalErrorCode, this, &AiFrame::slotErrorCode);
    connect(m_aiManager, &AiManager::signalHistoryResult, this, &AiFrame::slotHistoryResult);
    connect(UserRightsCenter::instance().get(), &UserRightsCenter::loginStateChange, this,
            &AiFrame::onLoginStateChange);
    connect(m_chunkTimer, &QTimer::timeout, this, &AiFrame::appendGptMessage);
}

void AiFrame::showFirstPage()
{
    // A signed-in user gets the start page, and the history is requested only if the document has
    // a cloud id.
    if (UserRightsCenter::instance()->isLogin()) {
        showPage(StartPage);
        const QString id = cloudFileId();
        if (!id.isEmpty())
            m_aiManager->getHistory(id, QStringLiteral("0"));
        return;
    }
    // Hidden here as well as in slotCurrentChanged, because the stack sends no change signal when
    // the sign-in page is already the current one.
    m_ui->aiIcon20->hide();
    m_ui->label->hide();
    m_ui->aiOption->hide();
    showPage(SignInPage);
}

// May be called repeatedly: a live connection is kept, so one scroll action never calls the slot
// twice. actionTriggered comes from scroll actions and not from setValue, so moving the bar by
// value asks for no history.
void AiFrame::listenToScrollBar()
{
    if (!m_scrollConnection)
        m_scrollConnection = connect(m_ui->aiListView->verticalScrollBar(), &QScrollBar::actionTriggered, this,
                                     &AiFrame::slotGetHistory);
}

bool AiFrame::eventFilter(QObject* object, QEvent* event)
{
    if (object != m_ui->aiTextEdit)
        return QFrame::eventFilter(object, event);
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Both Enter keys send, whatever modifier is held, and the event is consumed so that no
        // line break gets into the text.
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            slotSendMessageClicked();
            return true;
        }
    } else if (event->type() == QEvent::Resize) {
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        // At a width of 300 and a height of 40 the text wraps at 240 and the button goes to (260,
        // 6), which leaves 20 pixels between them. The event then passes on, as the input must
        // still handle its own resize.
        m_ui->aiTextEdit->setLineWrapColumnOrWidth(size.width() - 60);
        QPushButton* send = m_ui->sendButton;
        send->move(size.width() - send->width() - 12, size.height() - send->height() - 6);
    }
    return QFrame::eventFilter(object, event);
}

// The input grows with its text between 40 and 144 pixels: a document 57.2 high gives 58, one of
// 200 gives 144 and scrolls. The new height causes a resize event, through which eventFilter moves
// the send button.
void AiFrame::resizeInput()
{
    const int height = int(std::ceil(m_ui->aiTextEdit->document()->size().height()));
    m_ui->aiTextEdit->setFixedHeight(std::clamp(height, 40, 144));
}

void AiFrame::slotCurrentChanged(int index)
{
    const bool visible = index != SignInPage;
    m_ui->aiIcon20->setVisible(visible);
    m_ui->label->setVisible(visible);
    m_ui->aiOption->setVisible(visible);
}

void AiFrame::showPage(int page)
{
    m_ui->aiStackedWidget->setCurrentIndex(page);
}

void AiFrame::setInputEnabled(bool enabled)
{
    m_ui->aiTextEdit->setEnabled(enabled);
}

void AiFrame::scrollToBottom()
{
    m_ui->aiListView->scrollToBottom();
}

// Repaints just the last row. If that is a waiting item, the paint itself turns the spinner one
// degree further. An empty list has nothing to repaint.
void AiFrame::slotUpdateImage()
{
    const int rows = m_model->rowCount();
    if (rows > 0)
        m_ui->aiListView->update(m_model->index(rows - 1));
}
