/*
 * Turns stored conversion options into PdfConvertConfig records and writes edited ones back.
 * load() reads the store and puts the built-in values in place. convertArguments() then copies one
 * branch into a new data object, and saveConvertArguments() takes such an object and stores the
 * fields of one option group. Edits from there go to "Custom" alone, so "Default" keeps the values
 * set by writeDefaults().
 */
#include "ConvertConfig.h"

#include "PdfConvertConfig.h"

namespace {

const QString Custom = QStringLiteral("Custom");
const QString Default = QStringLiteral("Default");

// The groups overlap: "Ocr" belongs to the Word, Excel and batch OCR groups, so saving it for one
// changes what the others read. Group 4 writes just "Ocr" and leaves the stored languages as they
// were.
QStringList groupKeys(int group)
{
    switch (group) {
    case ConvertConfig::WordGroup:
        return {"Ocr", "OcrLanguages"};
    case ConvertConfig::ExcelGroup:
        return {"Ocr", "OcrLanguages", "ExcelConvert"};
    case ConvertConfig::ImageGroup:
        return {"ImageConvert", "ImageQuality", "ImageZOOM", "ImageBorder"};
    case ConvertConfig::PdfAGroup:
        return {"pdfAFormat"};
    case ConvertConfig::BatchOcrGroup:
        return {"Ocr"};
    default:
        return {};
    }
}

QVariant fieldValue(const PdfConvertConfig& config, const QString& key)
{
    if (key == QLatin1String("Ocr"))
        return config.Ocr;
    if (key == QLatin1String("OcrLanguages"))
        return config.OcrLanguages;
    if (key == QLatin1String("ExcelConvert"))
        return config.ExcelConvert;
    if (key == QLatin1String("ImageConvert"))
        return config.ImageConvert;
    if (key == QLatin1String("ImageQuality"))
        return config.ImageQuality;
    if (key == QLatin1String("ImageZOOM"))
        return config.ImageZOOM;
    if (key == QLatin1String("ImageBorder"))
        return config.ImageBorder;
    // A key not tested above ends here, so a key added to groupKeys() needs its own test, or it
    // would be stored with the value of pdfAFormat.
    return config.pdfAFormat;
}

} // namespace

ConvertConfig::ConvertConfig(QObject* parent) : AbstractConfig(parent)
{
    setFilePath(configFilePath(QStringLiteral("ConvertConfig.json")));
}

void ConvertConfig::load()
{
    AbstractConfig::load();
    // "Default" is rewritten on each load, which undoes changes made to it in the file. "Custom"
    // is filled only while it is empty, so the user's choices survive.
    writeDefaults(Default);
    if (value({Custom}).toMap().isEmpty())
        writeDefaults(Custom);
}

void ConvertConfig::writeDefaults(const QString& branch)
{
    // The language default is the single text "4"; it reads back as a one-entry list.
    putValue({branch, "Ocr"}, 2);
    putValue({branch, "OcrLanguages"}, QStringLiteral("4"));
    putValue({branch, "ExcelConvert"}, 1);
    putValue({branch, "ImageConvert"}, 0);
    putValue({branch, "ImageQuality"}, 0);
    putValue({branch, "ImageZOOM"}, 100);
    putValue({branch, "ImageBorder"}, 1);
    putValue({branch, "pdfAFormat"}, 3);
    saveContent();
}

TovraData ConvertConfig::convertArguments(bool custom) const
{
    TovraData data = TovraData::create(0);
    auto* config = data->createArguments<PdfConvertConfig>();
    const QString branch = custom ? Custom : Default;
    config->Ocr = value({branch, "Ocr"}).toInt();
    config->OcrLanguages = value({branch, "OcrLanguages"}).toStringList();
    config->ExcelConvert = value({branch, "ExcelConvert"}).toInt();
    config->ImageConvert = value({branch, "ImageConvert"}).toInt();
    config->ImageQuality = value({branch, "ImageQuality"}).toInt();
    config->ImageZOOM = value({branch, "ImageZOOM"}).toInt();
    config->ImageBorder = value({branch, "ImageBorder"}).toInt();
    config->pdfAFormat = value({branch, "pdfAFormat"}).toInt();
    return data;
}

void ConvertConfig::saveConvertArguments(int group, const TovraData& data)
{
    if (!data)
        return;
    const PdfConvertConfig* config = data->getArguments<PdfConvertConfig>();
    if (!config)
        return;
    const QStringList keys = groupKeys(group);
    for (const QString& key : keys)
        putValue({Custom, key}, fieldValue(*config, key));
    if (!keys.isEmpty())
        saveContent();
}
