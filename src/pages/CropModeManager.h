#pragma once

// Minimal form of the crop mode until page management is built: its flags are what the page
// view and the page items read.

#include "view/PDFModeBase.h"

class CropModeManager final : public PDFModeBase {
    Q_OBJECT
public:
    explicit CropModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~CropModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isCropActive() const { return m_cropActive; }
    void setCropActive(bool active) { m_cropActive = active; }
    bool cropButtonsShown() const { return m_buttonsShown; }
    void hideCropButtons() { m_buttonsShown = false; }

signals:
    // Cropping ended from the mode itself (false).
    void endCropMode(bool checked);

private:
    bool m_cropActive = false;
    bool m_buttonsShown = false;
};
