#pragma once

#include "app/AbstractStruct.h"

#include <QString>
#include <QStringList>

// The options of one conversion run (type id 12). Its variant form carries the type id only.
class PdfConvertConfig final : public AbstractStruct {
public:
    static constexpr int Type = 12;

    PdfConvertConfig() : AbstractStruct(Type) {}

    int Ocr = 0;
    QStringList OcrLanguages;
    int ExcelConvert = 0;
    int ImageConvert = 0;
    int ImageQuality = 0;
    int ImageZOOM = 0;
    int ImageBorder = 0;
    QString text;
    int pdfAFormat = 0;

protected:
    QVariant fillVariant(QVariantMap& map) const override { return map; }
    void readVariant(const QVariant&) override {}
};
