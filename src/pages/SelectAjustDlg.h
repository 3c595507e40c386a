#pragma once

#include <QDialog>
#include <QList>
#include <QRectF>

class DefaultPaintLineEdit;
class DocumentView;
class PageItem;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QDoubleSpinBox;
class QPushButton;
class QRadioButton;

// The Crop Setting dialog: the active page's four margins in a unit, optionally keeping the
// rectangle's ratio, edited live on the page; and which pages take part (all or a range, all of
// them or only odd or even page numbers). Cancel puts back the rectangle it started from.
class SelectAjustDlg final : public QDialog {
    Q_OBJECT

public:
    enum Edge { Top = 0, Bottom = 1, Left = 2, Right = 3 };

    explicit SelectAjustDlg(QWidget* parent);
    ~SelectAjustDlg() override;

    void setPageItem(PageItem* item);
    void initPageRange();
    void updateMarginBoxes(const QString& unit);
    // Moves one edge of the live rectangle to the margin m; false when that is refused.
    bool setMargin(int edge, double value, const QString& unit);
    void applyCropRect(const QRectF& rect);
    bool limitRatioMargin(int edge, double x);
    bool checkRatioRect(int edge, double x);
    void setDecimals(const QString& unit);

    QDoubleSpinBox* marginBox(int edge) const;
    QComboBox* unitBox() const { return m_unitBox; }
    QCheckBox* fixedRatioBox() const { return m_fixedBox; }
    QRadioButton* allPagesRadio() const { return m_allRadio; }
    QRadioButton* rangeRadio() const { return m_rangeRadio; }
    DefaultPaintLineEdit* rangeEdit() const { return m_rangeEdit; }
    QComboBox* subsetBox() const { return m_subsetBox; }
    QPushButton* saveButton() const { return m_okBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }
    QRectF savedCropRect() const { return m_savedCropRect; }
    QList<int> rangePages() const { return m_rangePages; }

signals:
    void toClose();

public slots:
    void slotComboBoxChanged(const QString& text);
    void slotTopValueChanged(double value);
    void slotBottomValueChanged(double value);
    void slotLeftValueChanged(double value);
    void slotRightValueChanged(double value);
    void slotFixedRatio(bool checked);
    void slotOkBtn();
    void slotRestBtn();
    void onCancel();
    void onRangeTextChanged();
    void onRangeEditingFinished();
    void onRangeChoiceClicked(int id);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void setupUi();
    void marginChanged(int edge, double x);
    // The edge position of margin m and whether moving there is refused, against the live rect.
    bool refused(int edge, double m, double f, double* position) const;
    void moveEdge(int edge, double position);
    void setBox(int edge, double value);
    double& stored(int edge);
    QRectF liveRect() const;
    void setLiveRect(const QRectF& rect);
    int pageCount() const;

    DocumentView* m_view = nullptr;
    QDoubleSpinBox* m_boxes[4] = {};
    QCheckBox* m_fixedBox = nullptr;
    QComboBox* m_unitBox = nullptr;
    QRectF m_savedCropRect;
    QRectF m_pageRect;
    PageItem* m_pageItem = nullptr;
    double m_values[4] = {0, 0, 0, 0};
    QList<int> m_rangePages;
    QRadioButton* m_allRadio = nullptr;
    QRadioButton* m_rangeRadio = nullptr;
    QButtonGroup* m_rangeGroup = nullptr;
    DefaultPaintLineEdit* m_rangeEdit = nullptr;
    QComboBox* m_subsetBox = nullptr;
    QPushButton* m_okBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_closeBtn = nullptr;
};
