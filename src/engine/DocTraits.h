#pragma once

#include <QString>

class DocBusinessController;
class IPage;
class PDFDocument;

// Quick answers about an open document from its first pages (at most five): is it a scan, is
// it blank, are its pages poster-sized, and a tag text for the file-open usage event. A plain
// value made where it is needed; it owns nothing. GUI thread; it calls the engine under the
// engine mutex.
class DocTraits final {
public:
    // Pages looked at, from the first.
    static constexpr int SampledPages = 5;

    explicit DocTraits(DocBusinessController* controller);

    void setDocument(PDFDocument* document) { m_document = document; }
    // At least one examined page holds page objects and every object on them is an image.
    bool isScanned() const;
    // No pages, or no page object on any sampled page.
    bool isBlank() const;
    // No pages, or every sampled page is one of the poster sizes.
    bool isPoster() const;
    // "PasswordFile", "_ScannerFile", "_BillFile", "_PosterFile", "_PPTFile", "_BookFile" as they
    // apply, then always "_TextFile".
    QString tagString() const;

    // A page's size in millimetres, as the size tests compare it.
    static void pageSizeMm(IPage* page, float& width, float& height);
    // Width and height within 1 mm of w × h, in that orientation.
    static bool sizeMatches(float width, float height, float w, float h);

private:
    template <typename Test> bool everySampledPage(Test test) const;

    DocBusinessController* m_controller = nullptr;
    PDFDocument* m_document = nullptr;
};
