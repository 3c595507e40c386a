#pragma once

// Small dialog contents of the batch conversion: the files it could not add, the OCR offer for
// image-only files, and the PDF/A level.

#include "widgets/AbsDialogWidget.h"

#include <QPointer>
#include <QStringList>

class QCheckBox;
class QComboBox;
class QListWidget;
class QPushButton;

// Lists files that are damaged or not PDF files. Shown with OK, Cancel and the close button.
class FormatIncorrectDialog final : public AbsDialogWidget {
    Q_OBJECT
public:
    FormatIncorrectDialog(const QStringList& paths, QWidget* parent = nullptr);

    QListWidget* listWidget() const { return m_list; }

public slots:
    void OnButtonClicked(int btnid);

private:
    QListWidget* m_list = nullptr;
};

// Offers OCR for a file made of images. Shown with the close button and the custom buttons
// "Disable" (0) and "Enable" (1); "Hide this message" sits in the bottom bar.
class OpenOcr final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit OpenOcr(QWidget* parent = nullptr);
    ~OpenOcr() override;

    QWidget* bottomWidget() override;
    bool isHideChecked() const;
    QCheckBox* hideBox() const;

private:
    QPointer<QCheckBox> m_hide;
};

// The PDF/A level of PDF/A conversions. Only the "b" levels are produced; the other entries are
// listed but cannot be chosen. The combo index is the stored level.
class PDFASetting final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit PDFASetting(QWidget* parent = nullptr);
    ~PDFASetting() override;

    QWidget* bottomWidget() override;
    // Stores the chosen level as "pdfAFormat".
    void saveSetting();
    QComboBox* levelBox() const { return m_levels; }

    // Whether the converter produces the level (1b, 2b, 3b).
    static bool isProducedLevel(int level);
    // The level shown for a stored one: a level that is not produced becomes the "b" level it
    // yields; a value off the list becomes the default, 2b.
    static int shownLevel(int stored);

public slots:
    void restoreDefault();

private:
    QComboBox* m_levels = nullptr;
    QPointer<QPushButton> m_restore;
};
