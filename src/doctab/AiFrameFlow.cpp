// What the AI panel does: starting, uploading, asking, writing answers, history and errors.
#include "doctab/AiFrame.h"

#include "app/GaDealer.h"
#include "app/PDFClientConfig.h"
#include "app/SignalCenter.h"
#include "app/TempCopyRegistry.h"
#include "app/appConfig.h"
#include "cloud/CloudManager.h"
#include "convert/OcrDownloadProcess.h"
#include "doctab/AiDataItemModel.h"
#include "doctab/AiFrameUi.h"
#include "doctab/AiPrivacyPolicyDialog.h"
#include "engine/DocBusinessController.h"
#include "net/UserRightsCenter.h"
#include "widgets/DialogMgr.h"

#include <QDateTime>
#include <QFileInfo>
#include <QListView>
#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

namespace {
// With no AM/PM marker in the format, Qt reads hh as the 24-hour clock, so an afternoon row shows
// 14 and not 02.
const char* const kTimeFormat = "yyyy/MM/dd hh:mm:ss";
}

QString AiFrame::now()
{
    return QDateTime::currentDateTime().toString(QLatin1String(kTimeFormat));
}

// The result has two readings. A caller that passes its own button texts compares it with an index
// into that list, 0 being the first, while a caller that passes a flag set compares it with a
// DialogMgr::Btn value.
int AiFrame::message(const QString& text, int flags, const QStringList& buttons)
{
    return DialogMgr::execMessage(tr("Orvendel PDF"), text, DialogMgr::IconWarning, flags, buttons);
}

// Also the key by which upload signals are matched to this panel; without a controller it is
// empty.
QString AiFrame::documentPath() const
{
    return m_controller ? m_controller->documentInfo().path() : QString();
}

// An empty id sends startAnalysis down the upload route, so the missing controller and the
// document not yet uploaded look alike here.
QString AiFrame::cloudFileId() const
{
    return m_controller ? m_controller->fileRecords().cloudFileId() : QString();
}

void AiFrame::slotLogInButtonClicked()
{
    GaDealer::instance()->sendEvent(QStringLiteral("LoginPage"), QStringLiteral("PageSource"),
                                    QStringLiteral("FromAIChat"));
    UserRightsCenter::instance()->showLoginOrUserPanel(QPoint());
}

// Signing out leaves whatever page is open, but signing in moves on from the sign-in page alone: a
// login signal that arrives during a conversation must not throw the user back to the start page.
void AiFrame::onLoginStateChange(bool login)
{
    if (!login)
        showPage(SignInPage);
    else if (currentPage() == SignInPage)
        showPage(StartPage);
}

void AiFrame::slotStartClicked()
{
    if (m_controller && m_controller->isModified()) {
        const QString name = QFileInfo(resolveTempCopyPath(documentPath())).fileName();
        const int answer =
            message(tr("Do you want to save changes to \"%1\" before Start?").arg(name), DialogMgr::FlagsCloseYesNo);
        // The tab starts the assistant once this save has succeeded.
        if (answer == DialogMgr::BtnYes)
            emit m_controller->signalCenter()->saveFile(SaveThenAiPanel);
        return;
    }
    slotStartAi();
}

// First of the three questions slotStartAi asks. Button 0 is "Agree"; Cancel and closing the
// window both give another value and stop the start with nothing stored.
bool AiFrame::askConsent()
{
    appConfig* prefs = PDFClientConfig::instance()->preferences;
    if (!prefs || prefs->saveParam().AiPolicy)
        return true;
    const QSharedPointer<AbsDialogWidget> content(new AiPrivacyPolicyDialog);
    if (DialogMgr::exec(content, DialogMgr::BtnClose, {tr("Agree"), tr("Cancel")}) != 0)
        return false;
    // The whole SaveParam is copied, changed in one field and written back, so the other stored
    // settings keep their values.
    SaveParam param = prefs->saveParam();
    param.AiPolicy = true;
    prefs->setSaveParam(param);
    return true;
}

// Index 0 is "Continue". Cancel, which is index 1, and closing the window both stop the start.
bool AiFrame::askBlankDocument()
{
    if (!m_controller || !m_controller->isBlankDocument())
        return true;
    return message(tr("This seems to be a blank file. The file may not be parsed correctly. Are you sure you want "
                      "to continue?"),
                   DialogMgr::BtnClose, {tr("Continue"), tr("Cancel")}) == 0;
}

// Three ways out: "Continue" (0) lets the start go on, "OCR" (1) turns to recognition instead, and
// closing the window just stops. After OCR the user has to press Start again, since nothing here
// resumes it.
bool AiFrame::askScannedDocument()
{
    if (!m_controller || !m_controller->isScannedDocument())
        return true;
    const int answer = message(tr("The current file seems to be a scanned document.It is recommended to perform OCR "
                                  "recognition before using AI."),
                               DialogMgr::BtnClose, {tr("Continue"), tr("OCR")});
    if (answer == DialogMgr::BtnClose)
        return false;
    if (answer == 1) {
        // The OCR process is shared, so a run already under way is brought into view rather than a
        // second one being requested.
        const auto ocr = OcrDownloadProcess::instance();
        if (ocr->isBusy())
            ocr->showProgress();
        else
            emit m_controller->signalCenter()->startOcr();
        return false;
    }
    return true;
}

// The questions run in this order and stop at the first refusal, before any page or row has
// changed. The waiting row must be in the list before startAnalysis, which rewrites the text of
// row 0 and gives up when there is none.
void AiFrame::slotStartAi()
{
    if (!askConsent() || !askBlankDocument() || !askScannedDocument())
        return;
    showPage(ConversationPage);
    m_model->appendItem(
        new AiDataItem(AiDataItem::Running, AiDataItem::Waiting, tr("Uploading..."), QString(), QStringLiteral("0")));
    m_waitTimer->start(5);
    startAnalysis();
}

// Takes one of two routes to the same request: with a cloud file id the analysis is asked for at
// once, otherwise the document is uploaded and the listener asks when the id arrives. The pending
// flag is raised before either route, so it covers the upload as well.
void AiFrame::startAnalysis()
{
    m_analysisPending = true;
    const QString id = cloudFileId();
    if (!id.isEmpty()) {
        if (AiDataItem* first = m_model->itemAt(0)) {
            first->aiText = tr("Processing...");
            m_aiManager->fileSaveAndAnalysis(id);
        } else {
            qInfo() << "AiFrame::startAnalysis no start row";
        }
        return;
    }
    const QString path = documentPath();
    // Listening starts before the upload, so an id announced while uploadFile is still running is
    // not lost.
    listenForFileId(path);
    CloudManager::instance()->uploadFile(path, QString(), QString());
}

void AiFrame::listenForFileId(const QString& path)
{
    // A start after a failed or pending upload replaces the wait, so one id starts one analysis.
    stopListeningForFileId();
    m_fileIdConnection = connect(CloudManager::instance().get(), &CloudManager::signalFileId, this,
                                 [this, path](const QString& filePath, const QString& id) {
                                     // The cloud manager announces the ids of all uploads through
                                     // this one signal, so those of other documents are passed
                                     // over. The path compared is the one captured when the upload
                                     // began.
                                     if (filePath != path)
                                         return;
                                     // The wait ends before the analysis is asked for, so a
                                     // repeated signal for the same path finds no listener.
                                     stopListeningForFileId();
                                     // The list may have been cleared during the upload; without
                                     // the start row there is nothing for the analysis to report
                                     // into.
                                     if (m_model->itemAt(0))
                                         m_aiManager->fileSaveAndAnalysis(id);
                                     else
                                         qInfo() << "AiFrame: file id arrived without a start row";
                                 });
}

// Does no harm when no wait is under way. Afterwards isWaitingForFileId reports false.
void AiFrame::stopListeningForFileId()
{
    if (m_fileIdConnection)
        disconnect(m_fileIdConnection);
    m_fileIdConnection = {};
}

void AiFrame::slotOssUploadReslut(bool success, CloudFilePropInfo cloudFileInfo)
{
    // A successful upload needs nothing here, because the id comes through signalFileId. A failure
    // that belongs to another document's path must not reset this panel.
    if (success || cloudFileInfo.localPath != documentPath())
        return;
    stopListeningForFileId();
    m_analysisPending = false;
    clearConversation();
    showPage(StartPage);
}

// Success leads only to opening the socket. The summary itself is asked for in slotCreateSocket,
// once the connection stands.
void AiFrame::slotFileSaveAndAnalysis(bool isSuccess, QString)
{
    if (isSuccess) {
        // Stays asked: an empty history page arriving before the socket connects must not ask again.
        if (!m_aiManager->isConnected())
            m_aiManager->createSocket();
        return;
    }
    m_analysisPending = false;
    message(tr("Oops, Orvendel PDF AI cannot parse the current document"), DialogMgr::FlagsCloseOk);
    clearConversation();
    showPage(StartPage);
}

// Leaves the page and the wait for a file id alone; a caller that needs those changed does it
// itself.
void AiFrame::clearConversation()
{
    // The wait timer only turns the last row's spinner; the reader would write what is left of
    // an answer into a fresh row.
    m_waitTimer->stop();
    m_chunkTimer->stop();
    m_model->clearItems();
    m_analysisPending = false;
}

// Follows the connection. Connected asks for the first summary, Disconnected locks the input and
// tidies up the row that was waiting, and Reconnected unlocks it and repeats a summary that was
// lost on the way.
void AiFrame::slotCreateSocket(AiManager::NetStatus status)
{
    switch (status) {
    case AiManager::Connected: {
        AiDataItem* first = m_model->itemAt(0);
        if (!first) {
            qInfo() << "AiFrame::slotCreateSocket data nullptr";
            return;
        }
        // When history has been loaded, row 0 is an old message: overwriting its text would spoil
        // it, and the conversation needs no new summary.
        if (!m_historyLoaded) {
            first->aiText = tr("Summering...");
            m_aiManager->sendMessage(tr("summarize"));
        }
        setInputEnabled(true);
        m_ui->netErrorFrame->hide();
        break;
    }
    case AiManager::Reconnected:
        m_ui->netErrorFrame->hide();
        setInputEnabled(true);
        // The flag is lowered before sending, so the lost summary is asked for once. Its row was
        // removed at the disconnect, and appendGptMessage makes a new one when the answer comes.
        if (m_summaryPending) {
            m_summaryPending = false;
            m_aiManager->sendMessage(tr("summarize"));
        }
        break;
    case AiManager::Disconnected: {
        m_ui->netErrorFrame->show();
        setInputEnabled(false);
        stopWritingAnswer();
        const int rows = m_model->rowCount();
        AiDataItem* last = m_model->itemAt(rows - 1);
        // No answer will reach a waiting row now, so it goes. If it was the only row, it stood for
        // the summary: 1 row becomes 0 and the summary is marked for repeating. With a question
        // above it, 2 rows become 1, the question stays and nothing is repeated.
        if (last && last->roleType == AiDataItem::Waiting) {
            m_waitTimer->stop();
            m_model->removeItem(rows - 1);
            if (m_model->rowCount() == 0)
                m_summaryPending = true;
        }
        break;
    }
    }
}

// The client drops the pieces of an unfinished answer when the connection goes: the reader would
// wait for a "DONE" that never comes. The row keeps what was written.
void AiFrame::stopWritingAnswer()
{
    // A running chunk timer is the sign that an answer is being written. When it is idle, the last
    // row may be a question or a waiting row and is left untouched.
    if (!m_chunkTimer->isActive())
        return;
    m_chunkTimer->stop();
    if (AiDataItem* last = m_model->itemAt(m_model->rowCount() - 1))
        last->finished = true;
}

// Adds the question as a row, sends it, and then adds a waiting row that appendGptMessage will
// turn into the answer.
void AiFrame::slotSendMessageClicked()
{
    const QString text = m_ui->aiTextEdit->toPlainText();
    if (text.isEmpty())
        return;
    m_model->appendItem(new AiDataItem(AiDataItem::Running, AiDataItem::Question, text, now(), QStringLiteral("0")));
    m_aiManager->sendMessage(text);
    m_ui->aiTextEdit->clear();
    // Offline there is no answer to wait for, so the question stands alone. Online the input stays
    // locked until the "DONE" piece arrives, which keeps one question open at a time.
    if (m_aiManager->isConnected()) {
        m_model->appendItem(new AiDataItem(AiDataItem::Running, AiDataItem::Waiting, tr("I'll think about it again..."),
                                           now(), QStringLiteral("0")));
        setInputEnabled(false);
    }
    scrollToBottom();
    m_waitTimer->start(5);
}

// Starts the 20 ms pace at which answer pieces are written, at most 50 a second. A call during a
// run restarts the interval.
void AiFrame::slotStartAppendMessage()
{
    m_chunkTimer->start(20);
}

// Takes one piece from the manager per call. The first piece turns the waiting row into the answer
// row in place, later ones are added to its text, and "DONE" closes it.
void AiFrame::appendGptMessage()
{
    if (m_model->rowCount() == 0)
        m_model->appendItem(
            new AiDataItem(AiDataItem::Running, AiDataItem::Waiting, QString(), QString(), QStringLiteral("0")));
    const QString piece = m_aiManager->takeChunk();
    AiDataItem* last = m_model->itemAt(m_model->rowCount() - 1);
    if (!last) {
        qWarning() << "AiFrame::slotMessageSuccess() topItem nullptr";
        return;
    }
    // The placeholder is cleared before the piece is added. A row reading "Processing..." that
    // gets "The " and then "report" ends as "The report".
    if (last->roleType == AiDataItem::Waiting) {
        m_waitTimer->stop();
        last->finished = false;
        last->time = now();
        last->aiText.clear();
        last->roleType = AiDataItem::Answer;
    }
    // The end mark counts only when it is the whole piece; a longer piece that contains the word
    // is written as text.
    if (piece != QLatin1String("DONE")) {
        last->aiText += piece;
        // The text was changed through the item pointer, so the view is told to lay its rows out
        // again; only then does scrolling reach the bottom of the grown row.
        m_ui->aiListView->doItemsLayout();
        scrollToBottom();
        return;
    }
    m_chunkTimer->stop();
    last->finished = true;
    setInputEnabled(true);
    UserRightsCenter::instance()->requestUserInfo(0);
}

// Inserting each item at row 0 reverses the list: items c, b, a end up as a, b, c above the rows
// already there. The data must therefore come newest first.
void AiFrame::insertHistory(const HistoryData& data)
{
    for (AiDataItem* item : data.items)
        m_model->insertItem(0, item);
}

void AiFrame::slotHistoryResult(AiManager::HistoryStatus status, HistoryData data)
{
    // slotGetHistory dropped this connection when it asked for the page, so it is restored for
    // every status, failure included.
    listenToScrollBar();
    switch (status) {
    case AiManager::FirstPage:
        if (data.items.isEmpty()) {
            m_moreHistory = false;
            // Start may have been pressed before this page arrived and asked already.
            if (currentPage() == ConversationPage && !m_analysisPending && !m_aiManager->isConnected())
                startAnalysis();
            return;
        }
        insertHistory(data);
        // Set before the socket is created, because slotCreateSocket reads it to decide whether a
        // summary is needed.
        m_historyLoaded = true;
        m_moreHistory = !data.lastPage;
        showPage(ConversationPage);
        if (!m_aiManager->isConnected())
            m_aiManager->createSocket();
        scrollToBottom();
        return;
    case AiManager::NextPage: {
        m_historyLoaded = true;
        m_moreHistory = !data.lastPage;
        insertHistory(data);
        // After 20 older rows are inserted, the row that was first has index 20. Scrolling it to
        // the top keeps the reader's place instead of jumping to the oldest message.
        const QModelIndex formerFirst = m_model->index(int(data.items.size()));
        if (formerFirst.isValid())
            m_ui->aiListView->scrollTo(formerFirst, QAbstractItemView::PositionAtTop);
        return;
    }
    case AiManager::Failed:
        // These items are never handed to the model on this path, so they are deleted here.
        qDeleteAll(data.items);
        message(tr("Oops, failed to get history, please try again"), DialogMgr::FlagsCloseOk);
        showPage(StartPage);
        return;
    }
}

// Asks for the next older page once the list is scrolled to its very top. The question id of the
// first row tells the server side where that page ends.
void AiFrame::slotGetHistory()
{
    QScrollBar* bar = m_ui->aiListView->verticalScrollBar();
    const AiDataItem* first = m_model->itemAt(0);
    // Rows the panel made carry "0", which would fetch the newest page again.
    if (!m_moreHistory || bar->value() != 0 || !first || first->questionId == QLatin1String("0"))
        return;
    qInfo() << "AiFrame::slotGetHistory";
    // Cut before the request goes out, as further scroll events at the top would ask for the same
    // page again.
    disconnect(m_scrollConnection);
    m_scrollConnection = {};
    m_aiManager->getHistory(cloudFileId(), first->questionId);
}

// Only asks. The rows stay until slotClearHistorySuccess reports success, so a refused request
// loses nothing on screen.
void AiFrame::slotClearConversationClicked()
{
    m_aiManager->clearHistory();
}

void AiFrame::slotClearHistorySuccess(bool isSuccess)
{
    if (isSuccess) {
        clearConversation();
        return;
    }
    message(tr("Failed to clear the conversation for this file. Please try again."), DialogMgr::FlagsCloseCancel);
}

// A failed request takes the panel back to the start page with an empty list. Other codes concern
// the last message alone, and its row is marked as failed.
void AiFrame::slotErrorCode(AiManager::ErrorCode code)
{
    if (code == AiManager::RequestFailed) {
        m_analysisPending = false;
        message(tr("The network is not connected, Unable to parse document."), DialogMgr::BtnOk);
        showPage(StartPage);
        clearConversation();
        // A failed history request sends no page: paging must not stay switched off.
        listenToScrollBar();
        return;
    }
    const int rows = m_model->rowCount();
    if (rows < 1) {
        qInfo() << "AiFrame::slotMessageTimerOut() m_model->rowCount() < 1";
        return;
    }
    AiDataItem* last = m_model->itemAt(rows - 1);
    if (!last) {
        qInfo() << "AiFrame::slotMessageTimerOut() item nullpter";
        return;
    }
    last->status = AiDataItem::Failed;
    scrollToBottom();
}
