// Minimal form until the cloud subsystem is built: the transfer-records window.
#pragma once

#include "widgets/BaseModalDialog.h"

class TransportRecordWidget final : public BaseModalDialog {
    Q_OBJECT
public:
    explicit TransportRecordWidget(QWidget* parent = nullptr);

    // Rebuilds the list from the upload records; the stand-in counts the calls.
    void loadRecords() { ++m_loads; }
    int loadCount() const { return m_loads; }

private:
    int m_loads = 0;
};
