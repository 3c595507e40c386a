#pragma once

#include "widgets/BaseModalDialog.h"

class QLineEdit;
class QPushButton;

// The one-field "Rename" prompt: characters a file name cannot hold are dropped as they are
// typed, and the extension of the initial name is put back on the answer. Runs through
// BaseModalDialog::exec; GUI thread.
class RenameDialog final : public BaseModalDialog {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RenameDialog)

public:
    // The field starts with the initial name without its extension.
    explicit RenameDialog(QWidget* parent = nullptr, const QString& initialName = {});

    // The characters the field refuses.
    static QString forbiddenCharacters();

    QLineEdit* nameEdit() const { return m_edit; }
    QPushButton* confirmButton() const { return m_confirmBtn; }
    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    // The trimmed name followed by the initial name's extension, if it had one.
    void getRename(const QString& name);

protected:
    void answer(int code) override;

private:
    void onTextEdited(const QString& text);
    void onConfirm();
    void showTip(const QString& text);

    QString m_suffix;
    QLineEdit* m_edit = nullptr;
    QPushButton* m_confirmBtn = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
