#pragma once

#include "widgets/BaseModalDialog.h"

class QPushButton;

// Shown while a check the user asked for waits for the update service: a busy bar and "Cancel".
class UpdateCheckDialog final : public BaseModalDialog {
    Q_OBJECT
public:
    explicit UpdateCheckDialog(QWidget* parent = nullptr);

    QPushButton* cancelButton() const { return m_cancelBtn; }

signals:
    void cancelCheck();

protected:
    void answer(int code) override;

private:
    QPushButton* m_cancelBtn = nullptr;
};
