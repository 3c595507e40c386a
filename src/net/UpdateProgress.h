#pragma once

#include "widgets/BaseModalDialog.h"

class QLabel;
class QProgressBar;
class QPushButton;

// The download dialog: status text, percentage, bar and "Cancel".
class UpdateProgress final : public BaseModalDialog {
    Q_OBJECT
public:
    explicit UpdateProgress(QWidget* parent = nullptr);

    void setValue(int value);
    void setStatusText(const QString& text);
    void setCancelEnabled(bool enabled);

    int value() const;
    QPushButton* cancelButton() const { return m_cancelBtn; }
    QLabel* percentLabel() const { return m_percent; }

signals:
    void cancelDownload();

protected:
    void answer(int code) override;

private:
    QLabel* m_status = nullptr;
    QLabel* m_percent = nullptr;
    QProgressBar* m_bar = nullptr;
    QPushButton* m_cancelBtn = nullptr;
};
