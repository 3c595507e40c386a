// What one OCR run needs: languages, pages, paths, password, plus the settings of one output
// kind. The wrapper keeps one record per kind and works on a copy while the job runs.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Records are handed out by base pointer, and the dialog gets the PDF one back with dynamicCast,
// which needs a virtual member here.
class OcrParams {
public:
    OcrParams() = default;
    // Copy a record as its concrete type; a copy made as OcrParams loses the kind's own fields.
    OcrParams(const OcrParams&) = default;
    OcrParams& operator=(const OcrParams&) = default;
    virtual ~OcrParams() = default;
    // Back to the defaults: the kind's own fields, then the common ones.
    virtual void reset();

    // The OCR dialog stores engine names here, such as "ChinesePRC", not the translated ones.
    QStringList languages() const { return m_languages; }
    void setLanguages(const QStringList& languages) { m_languages = languages; }
    // The OCR dialog stores zero-based indexes: page 1 is 0.
    QList<int> pages() const { return m_pages; }
    void setPages(const QList<int>& pages) { m_pages = pages; }
    QString inputPath() const { return m_inputPath; }
    void setInputPath(const QString& path) { m_inputPath = path; }
    QString outputPath() const { return m_outputPath; }
    void setOutputPath(const QString& path) { m_outputPath = path; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }

private:
    QStringList m_languages;
    QList<int> m_pages;
    QString m_inputPath;
    QString m_outputPath;
    QString m_password;
};

class OcrPdfParams final : public OcrParams {
public:
    void reset() override;
    int mode() const { return m_mode; }
    void setMode(int mode) { m_mode = mode; }
    // There is no setter; apart from reset(), only the friend PdfOcrEngine can change it.
    int option() const { return m_option; }
    int secondOption() const { return m_secondOption; }
    void setSecondOption(int option) { m_secondOption = option; }
    int dpi() const { return m_dpi; }
    void setDpi(int dpi) { m_dpi = dpi; }

private:
    friend class PdfOcrEngine;
    // These initial values repeat those in reset(). Change both together, or a new record and a
    // reset one will differ.
    int m_mode = 1;
    int m_option = 2;
    int m_secondOption = 1;
    int m_dpi = 96;
};

class OcrWordParams final : public OcrParams {
public:
    void reset() override;
    int subFormat() const { return m_subFormat; }
    void setSubFormat(int subFormat) { m_subFormat = subFormat; }

private:
    int m_subFormat = 1;
};

class OcrExcelParams final : public OcrParams {
public:
    void reset() override;
    bool option() const { return m_option; }
    int subFormat() const { return m_subFormat; }
    void setSubFormat(int subFormat) { m_subFormat = subFormat; }

private:
    friend class PdfOcrEngine;
    bool m_option = false;
    int m_subFormat = 0;
};

// These kinds add no settings, so the inherited reset() is enough. Their separate types still let
// a cast tell them apart.
class OcrPptParams final : public OcrParams {};
class OcrTxtParams final : public OcrParams {};
class OcrRtfParams final : public OcrParams {};
class OcrEpubParams final : public OcrParams {};
class OcrHtmlParams final : public OcrParams {};
