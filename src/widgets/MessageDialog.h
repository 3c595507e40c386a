#pragma once

#include "widgets/BaseModalDialog.h"

class QLabel;
class QPushButton;

// The common confirm box: icon, main text, optional second text, OK and Cancel.
class MessageDialog final : public BaseModalDialog {
    Q_OBJECT
public:
    enum IconType { Info = 0, Warn = 1, Error = 2, Checked = 3 };

    explicit MessageDialog(QWidget* parent = nullptr);

    void setContent(const QString& tip, int iconType, const QString& info = {});
    void setConfirmText(const QString& text);
    void setCancelText(const QString& text);
    void hideConfirmButton();
    void hideCancelButton();
    // An OK-only message shown without waiting for it: the caller goes on at once.
    static void tell(const QString& tip, int iconType);

    QLabel* iconLabel() const { return m_iconLabel; }
    QLabel* tipLabel() const { return m_tipLabel; }
    QLabel* topSpacerLabel() const { return m_topSpacer; }
    QLabel* infoLabel() const { return m_infoLabel; }
    QPushButton* cancelButton() const { return m_cancelBtn; }
    QPushButton* confirmButton() const { return m_confirmBtn; }

signals:
    void cancelClicked();
    void confirmClicked();

protected:
    void answer(int code) override;
    // Cancel, or the confirm button where Cancel is hidden.
    QWidget* defaultFocus() const override;

private:
    QLabel* m_iconLabel = nullptr;
    QLabel* m_tipLabel = nullptr;
    QLabel* m_topSpacer = nullptr;
    QLabel* m_infoLabel = nullptr;
    QPushButton* m_cancelBtn = nullptr;
    QPushButton* m_confirmBtn = nullptr;
};
