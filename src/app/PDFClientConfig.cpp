#include "PDFClientConfig.h"

#include "ConvertConfig.h"
#include "HistoryConfig.h"
#include "app/PrivateFiles.h"
#include "appConfig.h"

#include <QDir>
#include <QStandardPaths>

std::shared_ptr<PDFClientConfig> PDFClientConfig::instance()
{
    // Never destroyed: the stores must outlive every static that may still write settings.
    static const auto* config = new std::shared_ptr<PDFClientConfig>(new PDFClientConfig);
    return *config;
}

PDFClientConfig::PDFClientConfig()
{
    PrivateFiles::makeFolder(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/config/"));
    // The stores are never deleted: they live as long as the process.
    history = new HistoryConfig;
    history->load();
    conversion = new ConvertConfig;
    conversion->load();
    preferences = new appConfig;
    preferences->load();
}
