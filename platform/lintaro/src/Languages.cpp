/*
 * Keeps the process-wide settings of the OCR layer and answers questions about its languages.
 * Setters and getters share three static values guarded by one mutex, and an empty path setting is
 * replaced by a built-in default when it is read. The language checks go from a name to its
 * Tesseract code through a fixed table, then from the code to a traineddata file on disk. Nothing
 * found on disk is cached, so a newly installed language counts at the next call.
 */
#include "Settings.h"

#include <lintaro/Lintaro.h>

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMutex>

#include <cstring>

namespace {

struct Language {
    const char* name;
    const char* code;
};

// The names the program uses are fixed texts; they are never translated.
constexpr Language Languages[] = {
    {"Arabic", "ara"},        {"ChinesePRC", "chi_sim"}, {"ChineseTaiwan", "chi_tra"},
    {"Dutch", "nld"},         {"English", "eng"},        {"French", "fra"},
    {"German", "deu"},        {"Indonesian", "ind"},     {"Italian", "ita"},
    {"Japanese", "jpn"},      {"Korean", "kor"},         {"PortugueseStandard", "por"},
    {"Russian", "rus"},       {"Spanish", "spa"},        {"Thai", "tha"},
    {"Turkish", "tur"},
};

// Not recursive: code that holds it must not call workerProgram, systemTessdata or pageTimeout,
// which lock it again. findTraineddata therefore takes no lock of its own.
QMutex settingsMutex;
QString workerSetting;
QString tessdataSetting;
int pageTimeoutSetting = 120000;

} // namespace

void LintaroSetWorkerProgram(const char* utf8Path)
{
    QMutexLocker lock(&settingsMutex);
    workerSetting = QString::fromUtf8(utf8Path ? utf8Path : "");
}

void LintaroSetSystemTessdata(const char* utf8Path)
{
    QMutexLocker lock(&settingsMutex);
    tessdataSetting = QString::fromUtf8(utf8Path ? utf8Path : "");
}

void LintaroSetPageTimeout(int milliseconds)
{
    QMutexLocker lock(&settingsMutex);
    // Zero and negative values restore the default, so pageTimeout() always returns a positive
    // number.
    pageTimeoutSetting = milliseconds > 0 ? milliseconds : 120000;
}

namespace lintaro {

QString workerProgram()
{
    QMutexLocker lock(&settingsMutex);
    if (!workerSetting.isEmpty())
        return workerSetting;
    return QCoreApplication::applicationDirPath() + QStringLiteral("/orvendel-ocr");
}

QString systemTessdata()
{
    QMutexLocker lock(&settingsMutex);
    if (!tessdataSetting.isEmpty())
        return tessdataSetting;
    return QStringLiteral("/usr/share/tesseract-ocr/5/tessdata");
}

int pageTimeout()
{
    QMutexLocker lock(&settingsMutex);
    return pageTimeoutSetting;
}

// The system folder wins when both hold the file. For "eng" and the component folder "/data" it
// tries eng.traineddata in systemTessdata(), then /data/tessdata/eng.traineddata; an empty result
// means that neither is a readable file.
QString findTraineddata(const QString& componentFolder, const QString& code)
{
    const QString file = code + QStringLiteral(".traineddata");
    QStringList folders{systemTessdata()};
    if (!componentFolder.isEmpty())
        folders << componentFolder + QStringLiteral("/tessdata");
    for (const QString& folder : folders) {
        const QFileInfo info(folder + QLatin1Char('/') + file);
        if (info.isFile() && info.isReadable())
            return info.absoluteFilePath();
    }
    return {};
}

const char* tesseractCode(const char* name)
{
    if (!name)
        return nullptr;
    for (const Language& language : Languages) {
        // Exact, case-sensitive match: "English" gives "eng", "english" gives null. OcrEngine::run
        // trims each name before asking.
        if (std::strcmp(language.name, name) == 0)
            return language.code;
    }
    return nullptr;
}

int languageCount()
{
    return static_cast<int>(std::size(Languages));
}

const char* languageName(int index)
{
    return index >= 0 && index < languageCount() ? Languages[index].name : nullptr;
}

// One unknown or uninstalled name makes the whole answer false; a count of 0 gives true.
bool languagesAvailable(const char* componentFolder, const char* const* names, int count)
{
    const QString folder = QString::fromUtf8(componentFolder ? componentFolder : "");
    for (int i = 0; i < count; ++i) {
        const char* code = tesseractCode(names[i]);
        if (!code || findTraineddata(folder, QString::fromLatin1(code)).isEmpty())
            return false;
    }
    return true;
}

bool ocrAvailable(const char* componentFolder)
{
    const QFileInfo worker(workerProgram());
    if (!worker.isFile() || !worker.isExecutable())
        return false;
    const QString folder = QString::fromUtf8(componentFolder ? componentFolder : "");
    for (const Language& language : Languages) {
        if (!findTraineddata(folder, QString::fromLatin1(language.code)).isEmpty())
            return true;
    }
    return false;
}

} // namespace lintaro
