/*
 * Turns a target code from 0 to 14 into a conversion run, with one table giving the library
 * target, sub format and OCR export of each code. createConverter sets only the code, so the
 * caller fills in the rest of param() before calling doConvert. That call takes one of two paths:
 * it fills the OCR engine's parameters and starts OCR, or it sets the library's options and runs
 * the controller. The functions for output names read the same table and count up until a name is
 * free.
 */
#include "convert/Converters.h"

#include "app/PrivateFiles.h"
#include "convert/ConvertBusinessController.h"
#include "convert/PdfOcrEngine.h"
#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"

#include "app/Framework.h"
#include "engine/EngineLock.h"

#include <quorvex/Quorvex.h>

#include <QDebug>
#include <QDir>
#include <QFileInfo>

namespace {

struct TargetRow {
    const char* typeText;
    int libraryTarget;
    int subFormat; // word, spreadsheet or image format; -1 none
    int ocrExport; // -1 none
};

// The index is the target code, so the order of rows must not change. Code 12, for example, is
// RTF: library target 1 like Word, with word format 3, and OCR export 5.
constexpr TargetRow kTargets[15] = {
    {"docx", 1, 1, 1},  {"doc", 1, 1, 1},   {"xlsx", 2, 1, 2},  {"xls", 2, 0, 2},  {"pptx", 3, -1, 3},
    {"ppt", 3, -1, 3},  {"jpg", 4, 1, -1},  {"jpeg", 4, 2, -1}, {"png", 4, 3, -1}, {"bmp", 4, 0, -1},
    {"tiff", 4, 4, -1}, {"txt", 1, 2, 4},   {"rtf", 1, 3, 5},   {"epub", 6, -1, 6}, {"pdf_a", 7, -1, -1},
};

// createConverter checks the code once; the members of TableConvert then index the table
// unchecked, so nobody may later set param().targetCode outside 0 to 14.
bool validCode(int code) { return code >= 0 && code < 15; }

// One class per family; the code picks the row of the table.
class TableConvert final : public AbstractConvert {
public:
    void setOptions(ConvertBusinessController* controller) override;
    int convertType() const override { return kTargets[param().targetCode].libraryTarget; }
    int ocrExportType() const override
    {
        const int type = kTargets[param().targetCode].ocrExport;
        if (type < 0)
            qWarning() << "Unimplemented code.";
        return type < 0 ? 1 : type;
    }
    bool readyToOcr() override;
    int subFormat() const { return kTargets[param().targetCode].subFormat; }
};

void TableConvert::setOptions(ConvertBusinessController* controller)
{
    const int target = convertType();
    // The casts below rely on options(target) returning the class that belongs to that number, so
    // a new case must keep the two in step.
    ConvertOptions* options = controller->converter()->options(target);
    if (!options)
        return;
    // The cases below set only some options, so the reset comes first and the others keep their
    // defaults.
    options->reset();
    const auto* arguments = param().arguments.data();
    switch (target) {
    case 1:
        static_cast<WordOptions*>(options)->setWordFormat(subFormat());
        break;
    case 2: {
        auto* excel = static_cast<ExcelOptions*>(options);
        // Missing arguments count as 1, no gap between tables, while a default ConvertArguments
        // holds 0, which asks for the gap.
        const int setting = arguments ? arguments->targetSetting : 1;
        // 0 and 1 put every table on one sheet; any other value leaves the default, a sheet per
        // table.
        if (setting == 0) {
            excel->setSingleSheet(true);
            excel->setGapBetweenTables(true);
        } else if (setting == 1) {
            excel->setSingleSheet(true);
            excel->setGapBetweenTables(false);
        }
        break;
    }
    case 4: {
        auto* image = static_cast<ImageOptions*>(options);
        // Image targets have a folder ending in "/" as output path, for which fileName() would be
        // empty. cleanPath drops the slash, so "/out/report(1)/" names the images "report(1)".
        const QString name = QFileInfo(QDir::cleanPath(param().outputPath)).fileName();
        image->setImageName(reinterpret_cast<const char16_t*>(name.utf16()), int(name.size()));
        image->setLongImage(false);
        image->setImageFormat(subFormat());
        // The cast also gives null for missing arguments or for a plain ConvertArguments; both
        // then use 100 dpi.
        const auto* imageArguments = dynamic_cast<const ImageArguments*>(arguments);
        image->setDpi(imageArguments ? imageArguments->dpi : 100);
        break;
    }
    case 7: {
        const int level = arguments ? arguments->targetSetting : 3;
        qDebug() << "pdfAOptions->SetPdfAAbility(pdfASetting->pdfAFormat);" << level;
        static_cast<PdfAOptions*>(options)->SetPdfAAbility(level);
        break;
    }
    default:
        break;
    }
    options->setPageRange(param().startPage, param().endPage);
}

bool TableConvert::readyToOcr()
{
    if (kTargets[param().targetCode].ocrExport < 0) {
        qWarning() << "Unimplemented code.";
        return false;
    }
    const auto type = static_cast<PdfOcrEngine::ExportFile>(kTargets[param().targetCode].ocrExport);
    const QSharedPointer<OcrParams> record = PdfOcrEngine::instance()->ocrParams(type);
    if (!record)
        return false;
    record->setPassword(param().password);
    record->setInputPath(param().inputPath);
    // The export writes the final output file itself.
    record->setOutputPath(param().outputPath);
    const QStringList languages = param().arguments ? param().arguments->languages : QStringList();
    record->setLanguages(languages);
    qDebug() << "readyToOcr" << languages;
    record->setPages(ocrPages());
    // An Excel record gets 1 for XLSX and 0 for XLS. A Word record gets a sub format only for
    // codes 0 and 1, because TXT and RTF are told apart by their own export types, 4 and 5.
    if (auto excel = record.dynamicCast<OcrExcelParams>())
        excel->setSubFormat(subFormat());
    else if (auto word = record.dynamicCast<OcrWordParams>(); word && param().targetCode <= 1)
        word->setSubFormat(subFormat());
    return true;
}

} // namespace

void AbstractConvert::doConvert(ConvertBusinessController* controller)
{
    qDebug() << "AbstractConvert::doConvert inputFile:" << m_param.inputPath << "outputFile:" << m_param.outputPath
             << "startPage:" << m_param.startPage << "endPage:" << m_param.endPage
             << "inputFmt:" << m_param.inputFormat << "type:" << m_param.targetCode;
    if (wantsOcr(controller)) {
        qDebug() << "Convert Do Ocr";
        if (readyToOcr())
            PdfOcrEngine::instance()->startOcr(static_cast<PdfOcrEngine::ExportFile>(ocrExportType()));
        return;
    }
    qDebug() << "Convert Off Ocr";
    controller->prepare(this);
    setOptions(controller);
    // Zero means success and is not signalled here; any other result goes out as errorCode.
    const int result = controller->doConvert(convertType());
    if (result != 0)
        emit errorCode(result);
}

bool AbstractConvert::wantsOcr(ConvertBusinessController* controller) const
{
    const int mode = m_param.arguments ? m_param.arguments->ocrMode : 2;
    // The table is asked before the mode or the document: code 8, PNG, has no OCR export, so it
    // never goes through OCR, even in mode 0.
    if (mode == 2 || kTargets[m_param.targetCode].ocrExport < 0)
        return false;
    if (mode != 1)
        return true;
    // A document that is already open answers directly, without being opened a second time from
    // its path.
    if (const auto open = controller->findOpenDocument(m_param.inputPath))
        return open->isScannedDocument();
    // Declared before the document, so the lock is still held when the document is destroyed.
    EngineLock engineLock;
    PDFDocument document;
    // A file that fails to open counts as not scanned, so the run goes on along the path without
    // OCR.
    const bool scanned = document.open(m_param.inputPath, m_param.password) == 0 && document.isScannedDocument();
    document.close();
    return scanned;
}

QList<int> AbstractConvert::ocrPages() const
{
    QList<int> pages;
    // -1 stands for the whole document: no list, the engine takes every page.
    if (m_param.startPage < 1 || m_param.endPage < 1)
        return pages;
    // Turns pages counted from 1 into indexes from 0: 3 to 5 gives 2, 3, 4. startPage must not
    // exceed endPage, as an empty list stands for the whole document.
    for (int page = m_param.startPage - 1; page <= m_param.endPage - 1; ++page)
        pages.append(page);
    return pages;
}

QSharedPointer<AbstractConvert> createConverter(int code)
{
    if (!validCode(code))
        return {};
    QSharedPointer<AbstractConvert> converter(new TableConvert);
    converter->m_param.targetCode = code;
    return converter;
}

QString convertTypeName(int code)
{
    return validCode(code) ? QString::fromLatin1(kTargets[code].typeText) : QString();
}

int libraryTargetOf(int code) { return validCode(code) ? kTargets[code].libraryTarget : -1; }

QString convertOutputFile(const QString& folder, const QString& inputPath, int code)
{
    const QString base = QFileInfo(inputPath).completeBaseName();
    // The type text of code 14 is "pdf_a", which is no file extension, hence the exception.
    const QString suffix = code == 14 ? QStringLiteral("pdf") : convertTypeName(code);
    QString path = QStringLiteral("%1/%2.%3").arg(folder, base, suffix);
    // With "a.b.pdf" as input and code 0, this tries "a.b.docx", then "a.b(1).docx", "a.b(2).docx"
    // and so on. The name is only looked up, not reserved.
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1/%2(%3).%4").arg(folder, base).arg(n).arg(suffix);
    return QDir::cleanPath(path);
}

QString convertOutputFolder(const QString& folder, const QString& inputPath)
{
    const QString base = QFileInfo(inputPath).completeBaseName();
    QString path = QStringLiteral("%1/%2/").arg(folder, base);
    for (int n = 1; QFileInfo::exists(path); ++n)
        path = QStringLiteral("%1/%2(%3)/").arg(folder, base).arg(n);
    // The path keeps its final "/", unlike the one from convertOutputFile, because image targets
    // expect an output folder in that form.
    return PrivateFiles::makeFolder(path) ? path : QString();
}
