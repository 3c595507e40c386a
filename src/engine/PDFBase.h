#pragma once

#include <QMutex>
#include <QObject>
#include <QStringList>
#include <QThread>

#include <memory>

class IDocument;
class IFont;

// The process-wide engine object. Its own thread lists the system fonts once, right after it
// starts; the font lists of the editing panels read them from here.
class PDFBase final : public QObject {
    Q_OBJECT
public:
    // Created once on first call; empty after release().
    static std::shared_ptr<PDFBase> instance();
    // Drops the process-wide pointer; the object lives on while someone still holds it.
    static void release();

    explicit PDFBase(QObject* parent = nullptr);
    ~PDFBase() override;
    Q_DISABLE_COPY_MOVE(PDFBase)

    // Empty until the scan has finished; then the complete list, duplicates and the empty name removed.
    QStringList systemFontNames() const;
    // Engine font of the named face for the document (face id 0 when the name is unknown); the
    // caller releases it.
    IFont* fontByName(IDocument* document, const QString& faceName, double size) const;
    // Engine font able to show the first UTF-16 unit of `text`, preferring the named face.
    IFont* fontForText(IDocument* document, void* target, const QString& text, int value,
                       const QString& faceName) const;
    // Quits the engine thread and waits for it at most 500 ms; returns at once when it has ended.
    void stop();
    // Blocks until the font scan has run (tests); false on time-out.
    bool waitForFonts(int msecs) const;

    // Keeps the first of each family (names differing only in case and blanks are one) and drops
    // the empty one.
    static QStringList cleanFaceNames(const QStringList& names);
    // A face name as a family, for comparing: lower case, without blanks and without a style
    // ("DejaVuSerif-Bold", "Arial,Bold", "TimesNewRomanPSMT" as "timesnewroman").
    static QString familyKey(const QString& face);
    // The entry of `names` naming the same family as `face`, else `face` itself.
    static QString listedFamily(const QString& face, const QStringList& names);

private:
    Q_INVOKABLE void loadSystemFont();

    QThread m_thread;
    QStringList m_fontNames;
    mutable QMutex m_fontLock;
    bool m_scanned = false;
};
