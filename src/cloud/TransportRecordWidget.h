#pragma once

#include "cloud/OssUploadParam.h"
#include "engine/CloudFilePropInfo.h"
#include "widgets/BaseModalDialog.h"

#include <QModelIndex>
#include <QPointer>
#include <QSet>

class CloudManager;
class QMenu;
class QPushButton;
class QStackedWidget;
class TransportShowView;

// The "Transfer Records" window: queued, running, finished and failed uploads, rebuilt from the
// transfer records at each opening and kept current by the progress reports while hidden.
// Remove cancels a queued or running upload, Retry starts a failed one again. GUI thread.
class TransportRecordWidget final : public BaseModalDialog {
    Q_OBJECT
public:
    // Not a parent: the client that queues, resumes and cancels the uploads.
    explicit TransportRecordWidget(CloudManager* client);

    void loadRecords();
    // Index of the row of the record's local file, added as the first row when missing.
    int findOrAddRow(const CloudFilePropInfo& info);
    void removeRecord(const CloudFilePropInfo& info);
    void retryRecord(const CloudFilePropInfo& info);
    // The row menu (Remove, and Retry for a failed upload); the caller runs and deletes it.
    QMenu* createMenu(const CloudFilePropInfo& info);

    TransportShowView* view() const { return m_view; }
    QPushButton* clearButton() const { return m_clearBtn; }
    QStackedWidget* stackedWidget() const { return m_stackedWidget; }

public slots:
    void onUploadProgress(OssUploadParam param);
    void onUpdateFileShowName(CloudFilePropInfo cloudFileInfo);
    void onOptionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);
    void onClearClick();

private:
    void updatePage();
    void removeAll();

    QPointer<CloudManager> m_client;
    // Uploads removed while running: their last reports must not bring the row back.
    QSet<QString> m_cancelled;
    QStackedWidget* m_stackedWidget = nullptr;
    QPushButton* m_clearBtn = nullptr;
    TransportShowView* m_view = nullptr;
};
