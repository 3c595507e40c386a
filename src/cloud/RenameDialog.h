#pragma once

#include "widgets/BaseModalDialog.h"

class QLabel;
class QLineEdit;
class QPushButton;

// The "Rename" prompt for a name the cloud drive already holds: the user edits the name without
// its extension, characters a file name cannot hold are dropped as they are typed or pasted, and
// the preset name's extension is put back on the answer. Runs through BaseModalDialog::exec
// (1 after OK, 0 when closed); GUI thread.
class RenameDialog final : public BaseModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameDialog)

public:
    explicit RenameDialog(QWidget* parent = nullptr);

    // Keeps the name as the preset and puts it, without its extension, into the field.
    void setFileName(const QString& fileName);

    // The characters the field refuses, the first kind found is dropped on each pass.
    static QString forbiddenCharacters();

    QLabel* messageLabel() const { return m_label; }
    QLineEdit* nameEdit() const { return m_edit; }
    QPushButton* confirmButton() const { return m_confirmBtn; }

signals:
    // The trimmed name followed by the preset name's extension, if it had one.
    void getRename(QString text);

public slots:
    void onConfirmClicked();
    // A tip of the field goes with the prompt.
    void endDialog() override;

protected:
    void answer(int code) override;

private:
    void onTextChanged(const QString& text);
    void showTip(const QString& text);

    QString m_fileName;
    QLabel* m_label = nullptr;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_confirmBtn = nullptr;
};
