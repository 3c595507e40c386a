// The Create PDF menu: its one action makes a PDF from a Word, Excel, PowerPoint or image file,
// next to that file, and opens it in a tab.
#pragma once

#include <QMenu>
#include <QSharedPointer>

class DocBusinessController;
struct ConvertParam;

class CreatePdfMenu final : public QMenu {
    Q_OBJECT
public:
    explicit CreatePdfMenu(QWidget* parent = nullptr);

    // The document whose ribbon shows this menu; kept for as long as the menu lives.
    void setDocController(QSharedPointer<DocBusinessController> controller);
    QSharedPointer<DocBusinessController> docController() const { return m_docController; }

    // The library's input format for a file suffix (any case): 1 Word, 2 spreadsheet,
    // 3 presentation, 4 image; 0 when the suffix is not offered.
    static int inputFormatOf(const QString& path);
    // The PDF to write for `input`: "<folder>/<complete base name>.pdf", or on a clash
    // "<folder>/<name up to the first dot>(<n>).<rest after the first dot>".
    static QString outputPathFor(const QString& input);

    // The flow after the file dialog: checks, the job and its modal progress dialog. Returns the
    // output path of a started job, or empty when nothing was started.
    QString createFromFile(const QString& path);

signals:
    void errorTipShow(int error);

public slots:
    void onCreateFromFile();

private slots:
    void onErrorTipShow(int error);

private:
    QSharedPointer<DocBusinessController> m_docController;
};
