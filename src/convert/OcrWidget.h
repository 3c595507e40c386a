// The OCR dialog: scan option, page range and languages; starts the job and follows it with the
// progress dialog. One process-wide object.
#pragma once

#include "convert/PdfOcrEngine.h"
#include "widgets/AbsDialogWidget.h"

#include <QMutex>

#include <memory>

class OcrProcessWidget;
class OvdComboBoxCheck;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;
class QSpinBox;

class OcrWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    static std::shared_ptr<OcrWidget> instance();
    static void release();
    static bool exists();

    explicit OcrWidget(QWidget* parent = nullptr);
    ~OcrWidget() override;
    Q_DISABLE_COPY_MOVE(OcrWidget)

    // The shown names and the names the engine takes, row by row (16 rows).
    static QStringList languageNames();
    static QStringList libraryLanguageNames();

    void initUi();
    void setCurrentPage(int index);
    void setPageCount(int count);
    void setPassword(const QString& password) { m_password = password; }
    void setFilePath(const QString& path) { m_filePath = path; }

    int currentPage() const { return m_currentPage; }
    int pageCount() const { return m_pageCount; }
    QString password() const { return m_password; }
    QString filePath() const { return m_filePath; }

    QStringList selectedLanguages() const;
    // 0-based, ascending; empty after a page-range message.
    QList<int> selectedPages() const;
    // "<folder><base>_OCR.pdf", or the first free "<base>_OCR(n).pdf".
    static QString outputPathFor(const QString& folder, const QString& inputPath);
    QString progressDialogId() const { return m_progressId; }

public slots:
    void onPerformOcrPushButtonClick();
    void onCaneclPushButtonClick();

private slots:
    void onComboBoxPageRangeIndexChanged(int index);
    void onOcrStart(PdfOcrEngine::ExportFile type);
    void onOcrSucess(PdfOcrEngine::ExportFile type, const QString& path);
    void onOcrError(PdfOcrEngine::ExportFile type, const QString& path, const QString& errorInfo, int code);
    void onSigButtonClicked(int id);

private:
    // Tells the user which pages were left because they had text already.
    static void tellSkippedPages(const QList<int>& pages);
    void buildForm();
    void dismiss() override;

    QRadioButton* m_editable = nullptr;
    QRadioButton* m_searchable = nullptr;
    QPushButton* m_editableInfo = nullptr;
    QPushButton* m_searchableInfo = nullptr;
    QPushButton* m_languageInfo = nullptr;
    QComboBox* m_pageRange = nullptr;
    QSpinBox* m_startPage = nullptr;
    QSpinBox* m_endPage = nullptr;
    OvdComboBoxCheck* m_languages = nullptr;

    int m_currentPage = 0;
    int m_pageCount = 0;
    QString m_password;
    QString m_filePath;
    QString m_progressId;
    QSharedPointer<OcrProcessWidget> m_progress;
};

// Messages of the OCR dialog, modeless, titled "Orvendel PDF".
void showOcrSuccessMessage(const QString& text);
void showOcrWarningMessage(const QString& text);
void showOcrErrorMessage(const QString& text);
