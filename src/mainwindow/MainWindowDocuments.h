#pragma once

#include "net/DocumentWindows.h"

// The open main windows as the update installation and the sign-out see them: their tabs are
// closed window by window through each window's own closing rules.
class MainWindowDocuments final : public DocumentWindows {
public:
    void closeTabs(Which which, std::function<void(bool)> done) override;
    bool hasCloudFileTab() const override;
};
