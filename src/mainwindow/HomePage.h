#pragma once

#include "app/PdfHistoryConfig.h"
#include "app/TabState.h"
#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"

#include <QList>
#include <QWidget>

class CloudStackedView;
class QButtonGroup;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class RecentStackedView;
class StarredStackedView;
class ToolButtonIconLeft;
class ToolButtonIconUnder;
class ToolsView;

// The start page of a main window: a rail (Files, Open, Tools) beside the file page (recent,
// starred and cloud lists with search, view mode, clear, cloud bar and quota) or the tools page.
// It is the hub through which the list pages keep in step, and it opens nothing itself: every
// open leaves through openFile. GUI thread only.
class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);
    // What the page does when first shown, once: the lists are read, kept copies of the last run
    // are looked for, the cloud lists are asked for. A start page that stays hidden does it too.
    void takeFirstLook();

    // The search box's text, trimmed.
    QString searchText() const;
    void showRecentPage();
    // "clear" is enabled exactly on a non-empty recent page.
    void updateClearButton();
    bool listMode() const { return m_listMode; }
    void setCloudPath(const QString& path);
    void setPreviousDirEnabled(bool enabled);
    // One list row from a history record (reads the file's size and times, no hash).
    static CloudFilePropInfo fileInfoFromHistory(PdfConfigPtr record);

    RecentStackedView* recentView() const { return m_recentView; }
    StarredStackedView* starredView() const { return m_starredView; }
    CloudStackedView* cloudView() const { return m_cloudView; }
    ToolsView* toolsView() const { return m_toolsView; }
    qint64 quotaTotal() const { return m_quotaTotal; }
    qint64 quotaUsed() const { return m_quotaUsed; }
    // The used-space text of the quota, e.g. "512.00 MB".
    static QString quotaUsedText(qint64 used);

    // Whether a tab of any main window holds the file (by canonical path).
    static bool isOpenInTab(const QString& path);

    // The recovery check has run in this process (once, at the first showing of a start page).
    static bool prefixFilesChecked();
    // After the check, the question to reopen the recovered files waits this long.
    static constexpr int kReopenQuestionDelayMs = 700;

signals:
    void openFile(QString filePath, TabState openTag = {});
    void getHisConfig(CloudFilePropInfos cloudFilePropInfos);
    void viewTypeChange();
    void previousCloudDir();
    void refreshCloudDir();
    void renameUpdate(RenameCloudFileStruct modifyStruct);
    void starUpdate(CloudFilePropInfo cloudFileInfo);
    void inTopUpdate(CloudFilePropInfo cloudFileInfo);
    void deleteFileUpdate(CloudFilePropInfo cloudFileInfo);
    void deleteFolderUpdate(CloudFilePropInfo cloudFileInfo);

public slots:
    void onOpenFile();
    void recentBtnClicked();
    void starBtnClicked();
    void onCloudBtnClicked();
    void onSearch();
    void onClear();
    void onLoginStateChange(bool login);
    void checkPrefixFiles(QList<PdfConfigPtr> dataList);
    void onNewFolderBtnClick();
    void onUploadBtnClick();
    void onCreateDirectoryFinish(bool success, CloudFilePropInfo dirInfo);
    void progressChange();

protected:
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    void buildUi();
    QWidget* buildCloudPathBar();
    void connectHub();
    void onFileListPageChanged(int index);
    void onListModeClicked();
    void requestCloudLists();
    void scheduleTransferResume();
    void askToReopen(const QStringList& copies);

    QButtonGroup* m_listGroup = nullptr;
    QButtonGroup* m_railGroup = nullptr;
    RecentStackedView* m_recentView = nullptr;
    StarredStackedView* m_starredView = nullptr;
    CloudStackedView* m_cloudView = nullptr;
    ToolsView* m_toolsView = nullptr;
    bool m_listMode = true;
    bool m_shownOnce = false;
    bool m_cloudListsLoaded = false;
    qint64 m_quotaTotal = 0;
    qint64 m_quotaUsed = 0;

    ToolButtonIconUnder* m_filesBtn = nullptr;
    ToolButtonIconUnder* m_openBtn = nullptr;
    ToolButtonIconUnder* m_toolsBtn = nullptr;
    QStackedWidget* m_mainStack = nullptr;
    QWidget* m_filePage = nullptr;
    ToolButtonIconLeft* m_recentBtn = nullptr;
    ToolButtonIconLeft* m_starredBtn = nullptr;
    ToolButtonIconLeft* m_cloudBtn = nullptr;
    QLabel* m_progressText = nullptr;
    QPushButton* m_goCloudBtn = nullptr;
    QProgressBar* m_progressBar = nullptr;
    QFrame* m_rightArea = nullptr;
    QLineEdit* m_searchEdit = nullptr;
    QPushButton* m_searchBtn = nullptr;
    QPushButton* m_searchClear = nullptr;
    QPushButton* m_listBtn = nullptr;
    QPushButton* m_clearBtn = nullptr;
    QPushButton* m_newFolderBtn = nullptr;
    QPushButton* m_uploadBtn = nullptr;
    QStackedWidget* m_fileListArea = nullptr;
    QWidget* m_cloudPathShown = nullptr;
    QPushButton* m_previousDirBtn = nullptr;
    QLabel* m_cloudPathLabel = nullptr;
    QPushButton* m_refreshDirBtn = nullptr;
};
