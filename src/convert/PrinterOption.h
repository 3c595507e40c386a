#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QImage>
#include <QList>
#include <QPointer>
#include <QPrinterInfo>
#include <QSharedPointer>
#include <QSizeF>

class DocBusinessController;
class OvdComboBoxCheck;
class PrintRequest;
class PrinterManger;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPrinter;
class QSpinBox;
class QToolButton;

// Content of the print dialog: printer, duplex, greyscale, pages with odd/even, copies, paper,
// orientation and scaling on the left; on the right a preview of one selected page as it will
// lie on the paper. Every change queues a preview job to the print thread. GUI thread.
class PrinterOption final : public AbsDialogWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrinterOption)

public:
    PrinterOption();
    ~PrinterOption() override;

    void setPrinterManager(const QSharedPointer<PrinterManger>& manager) { m_manager = manager; }
    void bindDocument(const QPointer<DocBusinessController>& document);
    // Selects the current-page entry, standing for `page` (0-based); the view's current page when
    // `page` is negative or past the end.
    void selectCurrentPage(int page = -1);
    // Presets the custom range to these pages (0-based), written as "1,3-5".
    void setPageList(const QList<int>& pages);
    // Copies the settings into the job; false when the range and filter leave no page.
    bool fillPrintRequest(const QSharedPointer<PrintRequest>& job);
    void resetSettings();
    // Tells the user that the range and filter leave nothing to print.
    void reportEmptySelection();
    // "Print to File (PDF)" is chosen: the job goes to a PDF file instead of a queue.
    bool printsToFile() const;

    QList<int> selectedPages() const { return m_selectedPages; }
    int previewIndex() const { return m_previewIndex; }
    // Preview images shown since the dialog was made (for tests and timings).
    int previewsShown() const { return m_previewsShown; }

public slots:
    void OnPrinterChanged(int index);
    void OnPageRangeChanged();
    void OnUpdateCurrentPage();
    void goToFirstPage();
    void goToPreviousPage();
    void goToNextPage();
    void goToLastPage();
    void goToPage();

signals:
    void previewShown();

protected:
    void showEvent(QShowEvent* event) override;

private:
    static constexpr int kFormWidth = 720;
    static constexpr int kFormHeight = 562;
    static constexpr int kMinFormWidth = 560;
    static constexpr int kMinFormHeight = 300;
    // The dialog frame's title and bottom bars, and what is kept free around the frame.
    static constexpr int kFrameHeight = 32 + 58;
    static constexpr int kScreenMargin = 16;

    // The form's size: 720 x 562, less where the screen is smaller.
    static QSize fittedSize();
    void nameFields();
    void buildForm();
    QWidget* buildSettings();
    QWidget* buildPreview();
    void connectForm();
    void fillPaperSizes(const QPrinterInfo& printer);
    void showPreview(QSharedPointer<QImage> image);
    void showEmptyPreview();
    void onContentChanged();
    void onLayoutChanged();
    // Checks the orientation the layout prints best on: landscape for a booklet, the larger
    // pages for several per sheet; one page per sheet and a poster leave it to the user.
    void turnSheetForLayout();
    // The layout box's print type and grid, into `job`.
    void fillLayout(PrintRequest& job) const;
    // The sheets the selected pages make in the chosen layout (one copy), at least 1.
    int previewSheets() const;
    // The size in points of the first selected page; empty without a document.
    QSizeF firstPagePoints() const;
    void openPageSetup();
    void updatePreviewFrame(const QPageSize& pageSize, bool landscape);
    void updateTip(const QPageSize& pageSize);
    QString documentPath() const;

    QList<QPrinterInfo> m_printers;
    QSharedPointer<PrinterManger> m_manager;
    QPointer<DocBusinessController> m_document;
    // The settings the page-setup dialog works on; its paper and orientation go to the form.
    QSharedPointer<QPrinter> m_setupPrinter;
    QButtonGroup* m_orientationGroup = nullptr;
    QButtonGroup* m_scaleGroup = nullptr;
    int m_previewIndex = 0;
    int m_pageCount = 0;
    // The page the current-page entry stands for; -1 for the view's current page.
    int m_currentPage = -1;
    QList<int> m_selectedPages;
    // The newest preview job; an image that answers an older one is not shown.
    QSharedPointer<PrintRequest> m_lastPreview;
    bool m_filterEmptied = false;
    int m_previewsShown = 0;

    QComboBox* m_printerCombo = nullptr;
    QToolButton* m_printBtn = nullptr;
    QComboBox* m_duplexCombo = nullptr;
    QCheckBox* m_grayCheck = nullptr;
    QComboBox* m_rangeCombo = nullptr;
    QLineEdit* m_rangeEdit = nullptr;
    QLabel* m_pageCountLabel = nullptr;
    QComboBox* m_inRangeCombo = nullptr;
    QCheckBox* m_reverseCheck = nullptr;
    QSpinBox* m_copiesSpin = nullptr;
    QComboBox* m_paperCombo = nullptr;
    QCheckBox* m_suitablePaper = nullptr;
    QDoubleSpinBox* m_customScale = nullptr;
    QCheckBox* m_autoRotate = nullptr;
    QCheckBox* m_autoCenter = nullptr;
    OvdComboBoxCheck* m_contentCombo = nullptr;
    // How pages lie on the sheets: the job's printType (one per sheet, poster, several, booklet).
    QComboBox* m_layoutCombo = nullptr;
    QCheckBox* m_picCheck = nullptr;
    QComboBox* m_picCombo = nullptr;
    QLabel* m_tipLabel = nullptr;
    QFrame* m_imgFrame = nullptr;
    QLabel* m_imgLabel = nullptr;
    QLineEdit* m_pageNumber = nullptr;
};
