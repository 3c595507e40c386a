// Minimal form until the cloud subsystem is built: the start page's cloud list page, which records
// what it was asked and which start-page signals reached it.
#pragma once

#include "cloud/RenameCloudFileStruct.h"

#include <QStringList>
#include <QWidget>

class CloudStackedView final : public QWidget {
    Q_OBJECT
public:
    explicit CloudStackedView(QWidget* parent = nullptr);

    // Filter with the start page's search text and show the list, or the empty page.
    void applySearch() { m_calls.append(QStringLiteral("applySearch")); }
    // 0 is the sign-in prompt page.
    void setCurrentPage(int page) { m_calls.append(QStringLiteral("setCurrentPage:%1").arg(page)); }
    void removeCloudItems() { m_calls.append(QStringLiteral("removeCloudItems")); }
    void createNewFolder() { m_calls.append(QStringLiteral("createNewFolder")); }

    QStringList calls() const { return m_calls; }
    void clearCalls() { m_calls.clear(); }

public slots:
    void onViewTypeChange() { m_calls.append(QStringLiteral("viewTypeChange")); }
    void onPreviousDir() { m_calls.append(QStringLiteral("previousCloudDir")); }
    void onRefreshDir() { m_calls.append(QStringLiteral("refreshCloudDir")); }
    void onRenameUpdate(RenameCloudFileStruct) { m_calls.append(QStringLiteral("renameUpdate")); }
    void onStarUpdate(CloudFilePropInfo) { m_calls.append(QStringLiteral("starUpdate")); }
    void onDeleteFileUpdate(CloudFilePropInfo) { m_calls.append(QStringLiteral("deleteFileUpdate")); }
    void onDeleteFolderUpdate(CloudFilePropInfo) { m_calls.append(QStringLiteral("deleteFolderUpdate")); }

signals:
    void openFile(QString filePath, int openflag);
    void renameUpdate(RenameCloudFileStruct modifyStruct);
    void starUpdate(CloudFilePropInfo cloudFileInfo);
    void deleteFileUpdate(CloudFilePropInfo cloudFileInfo);

private:
    QStringList m_calls;
};
