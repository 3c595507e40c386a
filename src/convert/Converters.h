#pragma once

#include <QObject>
#include <QSharedPointer>
#include <QStringList>

class ConvertBusinessController;

// Target codes: 0 DOCX, 1 DOC, 2 XLSX, 3 XLS, 4 PPTX, 5 PPT, 6 JPG, 7 JPEG, 8 PNG, 9 BMP, 10 TIFF,
// 11 TXT, 12 RTF, 13 EPUB, 14 PDF/A.

// OCR and target settings of one run, shared by the batch job and its converter.
struct ConvertArguments {
    virtual ~ConvertArguments() = default;
    int ocrMode = 2; // 0 OCR every file, 1 only scanned files, 2 no OCR
    QStringList languages;
    int targetSetting = 0; // spreadsheets: worksheet setting; PDF/A: level index
};

struct ImageArguments final : ConvertArguments {
    int dpi = 100;
    int quality = 60;
    unsigned color = 0;
};

struct ConvertParam {
    QString inputPath;
    QString outputPath; // an output folder ending in "/" for image targets
    int inputFormat = 0; // 0 PDF, 1 Word, 2 spreadsheet, 3 presentation, 4 image
    QString password;
    int startPage = -1; // from 1
    int endPage = -1;   // from 1, inclusive
    int targetCode = -1;
    QSharedPointer<ConvertArguments> arguments;
};

// One conversion run of one file to one target; made by `createConverter`.
class AbstractConvert : public QObject {
    Q_OBJECT
public:
    ConvertParam& param() { return m_param; }
    const ConvertParam& param() const { return m_param; }

    // Runs the conversion on the calling (pool) thread; a library failure is emitted as
    // `errorCode`. Progress and the end come through the controller's progress signal.
    virtual void doConvert(ConvertBusinessController* controller);
    virtual void setOptions(ConvertBusinessController* controller) = 0;
    virtual int convertType() const = 0;
    // The OCR export type; 1 for targets without one.
    virtual int ocrExportType() const = 0;
    // Prepares the OCR engine's parameters; false when the target has no OCR export.
    virtual bool readyToOcr() = 0;

    // Whether this run goes through OCR (by the arguments' mode and, for mode 1, the document).
    bool wantsOcr(ConvertBusinessController* controller) const;
    // The OCR page list: every index from startPage - 1 to endPage - 1.
    QList<int> ocrPages() const;

signals:
    void errorCode(int code);

protected:
    AbstractConvert() = default;
    void setPageRange(ConvertBusinessController* controller, int libraryTarget);

private:
    friend QSharedPointer<AbstractConvert> createConverter(int code);
    ConvertParam m_param;
};

// The converter of a target code; null outside 0 to 14.
QSharedPointer<AbstractConvert> createConverter(int code);
// The target's type text ("docx", ..., "pdf_a"); empty outside 0 to 14.
QString convertTypeName(int code);
// The library target of a target code (1 Word family, 2 spreadsheet, 3 presentation, 4 image,
// 6 EPUB, 7 PDF/A); -1 outside 0 to 14.
int libraryTargetOf(int code);

// Output names. "%1/%2.%3" in `folder` for `inputPath`'s complete base name and the target's
// extension ("pdf" for PDF/A), "%1/%2(%3).%4" while that exists.
QString convertOutputFile(const QString& folder, const QString& inputPath, int code);
// Creates and returns "%1/%2/" for image targets, "%1/%2(%3)/" while the folder exists; empty
// when it cannot be created.
QString convertOutputFolder(const QString& folder, const QString& inputPath);
