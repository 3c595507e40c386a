// Minimal form of the document traits until conversion and OCR are built.
#include "convert/DocTraits.h"

#include "app/Framework.h"
#include "engine/PDFDocument.h"

#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"

#include <QMutexLocker>

#include <algorithm>

namespace {

constexpr int kTestedPages = 5;

// Tells whether a page holds at least one object; a page that cannot be fetched or parsed counts
// as having none. The caller must hold the engine mutex, and the page taken here is released
// before returning.
bool pageHasObjects(IDocument* document, int index)
{
    IPage* page = document->page(index);
    if (!page)
        return false;
    const bool has = page->parse() && page->objectCount() > 0;
    page->release();
    return has;
}

} // namespace

DocTraits::DocTraits(DocBusinessController* controller, QObject* parent) : QObject(parent), m_controller(controller)
{
}

DocTraits::~DocTraits() = default;

bool DocTraits::isScanned() const
{
    if (!m_document || !m_document->engineDocument())
        return false;
    QMutexLocker locker(&Framework::instance()->engineMutex());
    return m_document->isScannedDocument();
}

bool DocTraits::isBlank() const
{
    if (!m_document || !m_document->engineDocument())
        return false;
    const int count = m_document->pageCount();
    // Decided by the count alone: no pages is blank, and 6 pages or more is not, so neither case
    // takes the mutex or parses a page.
    if (count == 0)
        return true;
    if (count > kTestedPages)
        return false;
    QMutexLocker locker(&Framework::instance()->engineMutex());
    for (int i = 0; i < std::min(count, kTestedPages); ++i) {
        if (pageHasObjects(m_document->engineDocument(), i))
            return false;
    }
    return true;
}

QString DocTraits::tagString() const
{
    if (!m_document)
        return {};
    // A 100-page file with an open password gives "PasswordFile_BookFile"; a 99-page file without
    // one gives "_TextFile", with its leading underscore.
    QString tag;
    if (!m_document->documentInfo().openPassword().isEmpty())
        tag = QStringLiteral("PasswordFile");
    tag += m_document->pageCount() >= 100 ? QStringLiteral("_BookFile") : QStringLiteral("_TextFile");
    return tag;
}
