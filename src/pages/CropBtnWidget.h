#pragma once

#include <QWidget>

class CropUndoCommand;
class DocumentView;
class PageItem;
class QToolButton;
class SelectAjustDlg;

// The floating panel beside the active crop rectangle: Crop Setting (opens the dialog) and
// Apply (crops the listed pages as one undo step and ends crop mode).
class CropBtnWidget final : public QWidget {
    Q_OBJECT

public:
    explicit CropBtnWidget(DocumentView* view);
    ~CropBtnWidget() override;

    void setPageItem(PageItem* item) { m_pageItem = item; }
    PageItem* pageItem() const { return m_pageItem; }
    QToolButton* settingButton() const { return m_settingButton; }
    QToolButton* applyButton() const { return m_applyButton; }
    SelectAjustDlg* settingDialog() const { return m_settingDialog; }

    void applyCrop();
    // Crops one page to its frame's rectangle, recording its old state in the command.
    // Sets the page's crop box from its frame; false when nothing was cropped. Sends no notice.
    bool cropPageItem(CropUndoCommand* command, PageItem* item);
    void placeSettingDialog();

signals:
    void sigCropFinish();

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    DocumentView* m_view;
    QToolButton* m_settingButton = nullptr;
    QToolButton* m_applyButton = nullptr;
    SelectAjustDlg* m_settingDialog = nullptr;
    PageItem* m_pageItem = nullptr;
};
