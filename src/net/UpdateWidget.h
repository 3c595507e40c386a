#pragma once

#include "net/NewVersionInfo.h"
#include "widgets/BaseModalDialog.h"

class QLabel;
class QPushButton;

// The new-version dialog: version, release date, what's new, "Remind me later" and "Update Now".
class UpdateWidget final : public BaseModalDialog {
    Q_OBJECT
public:
    explicit UpdateWidget(QWidget* parent = nullptr);

    void setVersionInfo(const NewVersionInfo& info);
    void setRemindVisible(bool visible);

    QPushButton* remindButton() const { return m_remindBtn; }
    QPushButton* updateButton() const { return m_updateBtn; }
    QLabel* versionLabel() const { return m_version; }
    QLabel* dateLabel() const { return m_date; }

signals:
    void updateNow(NewVersionInfo versionInfo);

protected:
    void answer(int code) override;

private:
    NewVersionInfo m_info;
    QLabel* m_version = nullptr;
    QLabel* m_date = nullptr;
    QLabel* m_whatsNew = nullptr;
    QPushButton* m_remindBtn = nullptr;
    QPushButton* m_updateBtn = nullptr;
};
