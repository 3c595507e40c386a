#pragma once

#include "convert/ConvertItem.h"
#include "convert/PdfOcrEngine.h"
#include "widgets/AbsDialogWidget.h"

#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class AbstractConvert;
class ConvertBusinessController;
class OcrDownloadWidget;
class QComboBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QProgressBar;
class QStackedWidget;
class QPushButton;
class QToolButton;
namespace Convert {
struct Status;
}

// The strip at the foot of the batch dialog: output format, options, output folder, Convert.
class BatchBottom final : public QWidget {
    Q_OBJECT
public:
    explicit BatchBottom(QWidget* parent = nullptr);

    QComboBox* formatBox = nullptr;  // "ConvOutFmatCBox", index = target code
    QToolButton* optionsButton = nullptr;
    QComboBox* folderBox = nullptr;  // "ConvOutPathCBox": 0 source folder, 1 custom folder
    QLineEdit* folderEdit = nullptr; // "OutDirShow"
    QToolButton* folderButton = nullptr;
    QToolButton* convertButton = nullptr;
};

// The batch conversion dialog: converts its rows one after another through the conversion
// controller, one worker child at a time.
class BatchConvert final : public AbsDialogWidget {
    Q_OBJECT
public:
    // The options a run reads for each row, from the stored custom options.
    struct Settings {
        int ocr = 2;
        QStringList ocrLanguages{QStringLiteral("4")};
        int excelConvert = 1;
        int imageQuality = 0;
        int pdfAFormat = 3;
    };

    explicit BatchConvert(ConvertBusinessController* controller, QWidget* parent = nullptr);
    ~BatchConvert() override;

    // Appends a row per file, checks each on a pool thread (rows stay in state 0 until then),
    // and sets the output format.
    void addFiles(const QStringList& paths, int target);
    void addFile(const QString& path, int target) { addFiles({path}, target); }
    // The Convert button.
    void startConvert();
    // Row's output file ("%1/%2.%3", "%1/%2(%3).%4"), or empty when the custom folder fails.
    QString outputFileName(const QString& filePath);
    QString outputFolderName(const QString& filePath);
    void setCustomOutputDir(const QString& dir);
    // The stored custom options, read afresh for every row.
    static Settings storedSettings();

    int runMode = 2; // 1 whole list, 0 one restarted row, 2 idle
    int outputFormat = 0;
    bool ocrConverting = false;
    ConvertBusinessController* controller = nullptr;
    QString customOutputDir;

    QList<ConvertItem*> items() const;
    BatchBottom* bottomBar() const { return m_bottom; }
    QWidget* bottomWidget() override;
    void dismiss() override;
    // Ends a run without asking (the answer OK of the close prompt).
    void abandonRun();

    static QString errorText(int code);

signals:
    // Every row has been checked.
    void rowsChecked();
    void runFinished();

public slots:
    // The options dialog of the current target format; "Confirm" stores its options.
    void OnConvertOption();
    // With turnOn, OCR of image-only files is switched on; then the OCR component is offered
    // when it is missing.
    void openOcrWork(bool turnOn);
    void onOcrDownloadStopped();
    void onOcrDownloadFinished();
    void slotOcrError(PdfOcrEngine::ExportFile type, QString outFileName, QString errorInfo, int errorCode);
    void slotOcrProgress(int value);
    void slotOcrSucess(PdfOcrEngine::ExportFile type, QString outFileName);
    void slotReStart(int row);
    void slotRemoveItem(ConvertItem* item);
    void slotSetConvertType(int index);
    void refreshState();
    // Asks for the password of a locked row; the right one makes it ready.
    void slotItemLockPress(ConvertItem* item);
    // Every PDF in the chosen folder and its sub-folders.
    void OnAddFolder();
    // The documents open in the program.
    void OnAddOpenFiles();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dragLeaveEvent(QDragLeaveEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void taskConverting(ConvertItem* item);
    void stepToNext(const QString& outputPath);
    // Tells assistive technology how the run of `rows` ended.
    void announceEnd(const QList<ConvertItem*>& rows);
    void onProcessUpdate(const Convert::Status& status);
    void onChecked(QPointer<ConvertItem> item, int result, int pages, bool scanned);
    void offerOcr();
    void clearList();
    ConvertItem* nextRow(ConvertItem* after) const;
    void releaseOffice();

    QListWidget* m_list = nullptr;
    QStackedWidget* m_stack = nullptr;
    AddConvFileBtn* m_addButton = nullptr;
    QPushButton* m_clearButton = nullptr;
    QPointer<BatchBottom> m_bottom;
    QSharedPointer<OcrDownloadWidget> m_ocrDownloadPrompt;
    QList<QPointer<ConvertItem>> m_scannedRows; // image-only rows awaiting the OCR offer
    QPointer<ConvertItem> m_current; // the row being converted, by pointer: removals cannot shift it
    QString m_firstOutputFolder;
    int m_generation = 0; // a closed run's late results are dropped
    int m_pendingChecks = 0;
    QStringList m_unreadable;
    QSharedPointer<AbsDialogWidget> m_unlockPrompt; // the open password prompt of a locked row
    bool m_officeHeld = false; // one LibreOffice kept for this run
};
