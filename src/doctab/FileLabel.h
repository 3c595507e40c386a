#pragma once

#include <QFileInfo>
#include <QFrame>

#include <memory>

class QLabel;
class QPushButton;

// The document chip on the AI panel's start page: a PDF icon, the document's name, and its size
// and page count.
class FileLabel final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(FileLabel)

public:
    explicit FileLabel(QWidget* parent = nullptr);
    ~FileLabel() override;

    // Shows the name without folders and last extension, elided in the middle to the label.
    void setFilePath(const QString& path);
    // Shows the file's current size on disk and the page count ("1.25 MB · 12pages").
    void setPageCount(int pageCount);
    void setCloseButtonHidden(bool hidden);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void elideName();

    struct Ui;
    std::unique_ptr<Ui> m_ui;
    QFileInfo m_fileInfo;
    QString m_name;
};
