// Minimal form until the start page is built: a page that asks for files to be opened.
#pragma once

#include "app/PdfHistoryConfig.h"
#include "cloud/CloudFilePropInfo.h"

#include <QWidget>

class QPushButton;

class HomePage final : public QWidget {
    Q_OBJECT
public:
    explicit HomePage(QWidget* parent = nullptr);

    QPushButton* openButton() const { return m_openButton; }

    // One list row from a history record; reads the file's size and times with one stat.
    static CloudFilePropInfo fileInfoFromHistory(PdfConfigPtr record);

signals:
    // Open a file with an open flag (0, or 8 for an auto-save copy).
    void openFile(QString filePath, int openflag);
    // The open-files dialog is wanted.
    void openFiles();

private:
    QPushButton* m_openButton = nullptr;
};
