#pragma once

#include "app/PdfHistoryConfig.h"
#include "cloud/CloudFilePropInfo.h"
#include "cloud/RenameCloudFileStruct.h"

#include <QWidget>

class HomePage;
class QStackedWidget;

// The start page's starred files: starred local files from the open history and, signed in, the
// cloud drive's starred files.
class StarredStackedView final : public QWidget {
    Q_OBJECT
public:
    StarredStackedView(HomePage* homePage, QWidget* parent = nullptr);

    void refresh();
    void removeCloudItems();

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
