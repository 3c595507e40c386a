#pragma once

#include <memory>

class HistoryConfig;
class ConvertConfig;
class appConfig;

// The settings singleton: owns the history, conversion-options and preferences stores, which
// are loaded when it is created and live until the process ends. GUI thread only.
class PDFClientConfig final {
public:
    static std::shared_ptr<PDFClientConfig> instance();

    HistoryConfig* history = nullptr;
    ConvertConfig* conversion = nullptr;
    appConfig* preferences = nullptr;

private:
    PDFClientConfig();
};
