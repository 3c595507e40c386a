#pragma once

#include "widgets/BaseModalDialog.h"

#include <QList>
#include <QMetaType>
#include <QSharedPointer>
#include <QString>

class DocBusinessController;
class DefaultPaintLineEdit;
class QAbstractButton;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// What the extract dialog hands to the grid: the options; the grid fills in the pages (its
// selection) and, for separate files, the folder.
struct PageExtractParam {
    QList<int> pageIndexes;
    bool separateFiles = false;
    bool deleteAfter = false;
    QString folder;
};
Q_DECLARE_METATYPE(PageExtractParam)

// The Extract dialog: all / landscape / portrait / even / odd pages or a custom range, shown live
// as the grid's selection, and the options "delete after" and "separate files".
class PageExtractWidget final : public BaseModalDialog {
    Q_OBJECT

public:
    PageExtractWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    // Presets the dialog from the grid's selection: none chooses all pages, some a range text.
    void setSelectedPages(const QList<int>& pageIndexes);
    // "1-3,5,8-9" for the 0-based indexes 0, 1, 2, 4, 7, 8.
    static QString rangeText(QList<int> pageIndexes);

    DefaultPaintLineEdit* rangeEdit() const { return m_customLineEdit; }
    QComboBox* pageCombo() const { return m_pageCombo; }
    QRadioButton* customRadio() const { return m_customRadio; }
    QRadioButton* allPageRadio() const { return m_allPageRadio; }
    QCheckBox* deleteCheckBox() const { return m_deleteCheckBox; }
    QCheckBox* separateCheckBox() const { return m_separateCheckBox; }
    QPushButton* extractButton() const { return m_extractBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    void extractPages(PageExtractParam param);
    void pageSelectFinished(QList<int> pageIndexes);

public slots:
    void onSelectPageChange(int index);
    void onItemSelectChange(int count);

protected:
    void answer(int code) override;

private:
    void setupUi();
    int pageCount() const;
    void onRangeTextChanged();
    void onRangeEditingFinished();
    void onRangeModeClicked(QAbstractButton* button);
    void onExtractClicked();

    QSharedPointer<DocBusinessController> m_controller;
    DefaultPaintLineEdit* m_customLineEdit = nullptr;
    QComboBox* m_pageCombo = nullptr;
    QButtonGroup* m_buttonGroup = nullptr;
    QRadioButton* m_customRadio = nullptr;
    QRadioButton* m_allPageRadio = nullptr;
    QLabel* m_customLabel = nullptr;
    QLabel* m_exampleLabel = nullptr;
    QLabel* m_toolTipLabel = nullptr;
    QCheckBox* m_deleteCheckBox = nullptr;
    QCheckBox* m_separateCheckBox = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_extractBtn = nullptr;
};
