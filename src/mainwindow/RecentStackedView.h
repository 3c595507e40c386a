#pragma once

#include "app/PdfHistoryConfig.h"
#include "cloud/CloudFilePropInfo.h"
#include "cloud/RenameCloudFileStruct.h"

#include <QWidget>

class HomePage;
class QStackedWidget;

// The start page's recent files: local files from the open history and, signed in, the cloud
// drive's recent files, with every row action.
class RecentStackedView final : public QWidget {
    Q_OBJECT
public:
    RecentStackedView(HomePage* homePage, QWidget* parent = nullptr);

    void refresh();
    void removeCloudItems();
    void clearRecords();
    bool isEmpty() const;

    // The empty page (0) or the list (1).
    int currentStackPage() const;
    CloudFilePropInfos rows() const { return m_rows; }

public slots:
    void onUpdateHisList(CloudFilePropInfos rows);

private:
    QWidget* createEmptyPage();

    HomePage* m_homePage = nullptr;
    QStackedWidget* m_stack = nullptr;
    CloudFilePropInfos m_rows;
};
