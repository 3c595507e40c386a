#pragma once

#include "cloud/AiManager.h"
#include "engine/CloudFilePropInfo.h"

#include <QFrame>
#include <QSharedPointer>

#include <memory>

class AiDataItemModel;
class AiDelegate;
class DocBusinessController;
class OvdMenu;
class QTimer;

// The AI assistant page of a document tab's right-hand panel: sign-in, start and conversation
// pages. It uploads the document when it has no cloud file id, asks for the analysis, writes the
// streamed answers into the chat list piece by piece, pages the history and clears it. GUI thread.
class AiFrame final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AiFrame)

public:
    enum Page { SignInPage = 0, StartPage = 1, ConversationPage = 2 };

    explicit AiFrame(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);
    ~AiFrame() override;

    bool eventFilter(QObject* object, QEvent* event) override;

    AiManager* aiManager() const { return m_aiManager; }
    AiDataItemModel* model() const { return m_model; }
    AiDelegate* delegate() const { return m_delegate; }
    QTimer* waitTimer() const { return m_waitTimer; }
    QTimer* chunkTimer() const { return m_chunkTimer; }
    int currentPage() const;
    // Whether an upload of this document is waiting for its cloud file id.
    bool isWaitingForFileId() const { return bool(m_fileIdConnection); }

signals:
    void closeView();

public slots:
    void slotLogInButtonClicked();
    void slotStartClicked();
    void slotSendMessageClicked();
    void slotStartAppendMessage();
    void slotStartAi();
    void slotCurrentChanged(int index);
    void appendGptMessage();
    void slotCreateSocket(AiManager::NetStatus status);
    void slotFileSaveAndAnalysis(bool isSuccess, QString tokenNumber);
    void slotOssUploadReslut(bool success, CloudFilePropInfo cloudFileInfo);
    void slotErrorCode(AiManager::ErrorCode code);
    void slotUpdateImage();
    void slotGetHistory();
    void slotClearHistorySuccess(bool isSuccess);
    void slotClearConversationClicked();
    void slotHistoryResult(AiManager::HistoryStatus status, HistoryData data);

private:
    struct Ui;

    void completeUi();
    void connectParts();
    void showFirstPage();
    void onLoginStateChange(bool login);
    void startAnalysis();
    // False when a prompt stopped the start.
    bool askConsent();
    bool askBlankDocument();
    bool askScannedDocument();
    void listenForFileId(const QString& path);
    void stopListeningForFileId();
    void listenToScrollBar();
    void clearConversation();
    void stopWritingAnswer();
    void showPage(int page);
    void setInputEnabled(bool enabled);
    void resizeInput();
    void scrollToBottom();
    void insertHistory(const HistoryData& data);
    QString documentPath() const;
    QString cloudFileId() const;
    static QString now();
    static int message(const QString& text, int flags, const QStringList& buttons = {});

    std::unique_ptr<Ui> m_ui;
    QSharedPointer<DocBusinessController> m_controller;
    AiManager* m_aiManager = nullptr;
    QTimer* m_waitTimer = nullptr;
    QTimer* m_chunkTimer = nullptr;
    bool m_historyLoaded = false;
    bool m_moreHistory = true;
    bool m_summaryPending = false;
    // An analysis was asked for this conversation (or the upload before it is under way): a late
    // empty history page must not start a second one. Dropped when the conversation is.
    bool m_analysisPending = false;
    AiDataItemModel* m_model = nullptr;
    AiDelegate* m_delegate = nullptr;
    OvdMenu* m_optionMenu = nullptr;
    // One wait per panel: a second start replaces it, a failed upload drops it.
    QMetaObject::Connection m_fileIdConnection;
    // Dropped while a history page is asked for, so one request is out at a time.
    QMetaObject::Connection m_scrollConnection;
};
