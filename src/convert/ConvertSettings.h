#pragma once

// The option dialogs the batch conversion opens for its target format. Each reads the stored
// custom options when it is made, can reset its controls to the built-in ones, and writes its
// part back only through saveArguments (the caller's "Confirm").

#include "widgets/AbsDialogWidget.h"

#include <QColor>
#include <QList>
#include <QPointer>

class OvdComboBoxCheck;
class PdfConvertConfig;
class QBoxLayout;
class QButtonGroup;
class QComboBox;
class QLabel;
class QPushButton;
class QRadioButton;

// What the three dialogs share: white page, the "Reset" button of the bottom bar, the saving.
class ConvertSettingDialog : public AbsDialogWidget {
    Q_OBJECT
public:
    ~ConvertSettingDialog() override;

    // The "Reset" button, shown at the left of the frame's bottom bar.
    QWidget* bottomWidget() override;
    // Writes this dialog's options into the conversion settings store.
    void saveArguments();

protected:
    explicit ConvertSettingDialog(QWidget* parent);

    // Sets the controls from a record; values outside the lists leave them as they are.
    virtual void applyArguments(const PdfConvertConfig& config) = 0;
    // Overwrites the record's fields with what the controls show.
    virtual void fillArguments(PdfConvertConfig& config) = 0;
    // The group of ConvertConfig::saveConvertArguments.
    virtual int saveGroup() const = 0;

    // Applies the stored custom options (the last step of each constructor).
    void loadStored();
    void restoreDefaults();

    static QLabel* heading(const QString& text, const QString& name, QWidget* parent);
    static QWidget* bottomLine(QWidget* parent);
    static QLabel* promptIcon(QWidget* parent);

private:
    QPointer<QPushButton> m_reset;
};

// OCR mode and languages, shared by the Excel and Word dialogs.
class OcrSettingDialog : public ConvertSettingDialog {
    Q_OBJECT
public:
    // After saveArguments: whether the chosen OCR mode is not "Disable OCR Recognition".
    bool isOcrEnabled() const { return m_ocrOn; }

    QComboBox* ocrBox() const { return m_ocr; }
    OvdComboBoxCheck* languagesBox() const { return m_languages; }

public slots:
    // The languages list is off exactly while OCR is disabled (row 2).
    void OnCurrentIndexChanged(int index);

protected:
    explicit OcrSettingDialog(QWidget* parent);

    // Builds the mode list, the languages list (sorted by name or in code order) and the hint.
    void buildOcrControls(bool sortLanguages);
    void applyArguments(const PdfConvertConfig& config) override;
    void fillArguments(PdfConvertConfig& config) override;

    QComboBox* m_ocr = nullptr;
    OvdComboBoxCheck* m_languages = nullptr;
    QLabel* m_hint = nullptr;

private:
    void warnLastLanguage();

    QList<int> m_rowCode; // language code of each row of the list
    bool m_ocrOn = false;
};

// Options of the spreadsheet targets: worksheet layout, OCR mode, OCR languages.
class ExcelSetting final : public OcrSettingDialog {
    Q_OBJECT
public:
    explicit ExcelSetting(QWidget* parent = nullptr);

    QRadioButton* singleSheetButton() const { return m_singleSheet; }
    QRadioButton* eachTableButton() const { return m_eachTable; }

protected:
    void applyArguments(const PdfConvertConfig& config) override;
    void fillArguments(PdfConvertConfig& config) override;
    int saveGroup() const override;

private:
    QRadioButton* m_singleSheet = nullptr;
    QRadioButton* m_eachTable = nullptr;
};

// Options of the Word, PowerPoint, text, RTF and EPUB targets: OCR mode and languages.
class WordSetting final : public OcrSettingDialog {
    Q_OBJECT
public:
    WordSetting(int target, QWidget* parent = nullptr);

protected:
    int saveGroup() const override;
};

// Options of the image targets: the resolution.
class ImageSetting final : public ConvertSettingDialog {
    Q_OBJECT
public:
    ImageSetting(int target, QWidget* parent = nullptr);

    int target() const { return m_target; }
    QComboBox* qualityBox() const { return m_quality; }
    QRadioButton* pageToImageButton() const { return m_pageToImage; }
    QColor color() const { return m_color; }

public slots:
    void slotDefaultClicked();
    void slotButtonGroupClicked(int id);
    void OnColorClicked();

protected:
    void applyArguments(const PdfConvertConfig& config) override;
    void fillArguments(PdfConvertConfig& config) override;
    int saveGroup() const override;

private:
    int m_target = 0;
    QComboBox* m_quality = nullptr;
    QRadioButton* m_pageToImage = nullptr;
    QButtonGroup* m_group = nullptr;
    QColor m_color{Qt::white};
};
