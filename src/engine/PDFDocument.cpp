/*
 * Wraps one engine document together with the list of its page wrappers, its information entries,
 * its save path and the states of paused renders. Changes to the page list belong to the owner
 * thread and, apart from appending, raise a generation number. Saving to the user's file takes two
 * steps: saveWorkingCopy() writes a complete copy, then publishWorkingCopy() puts it over the
 * original, provided that file is still the one that was opened. The information entries and the
 * render states have a mutex each. close() gives back pages and engine document and has to come
 * last.
 */
#include "engine/PDFDocument.h"

#include "app/FileNames.h"
#include "app/PdfHelpers.h"
#include "app/PrivateFiles.h"
#include "app/TempCopyRegistry.h"
#include "dunmoor/RenderUtil.h"
#include "engine/PDFPage.h"
#include "engine/PDFPause.h"
#include "engine/PDFProgress.h"
#include "engine/RenderState.h"
#include "engine/TaskParam.h"
#include "ravelith/Ravelith.h"

#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QMutexLocker>
#include <QThread>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int MaxScannedTestPages = 5;

bool isImageKind(int kind)
{
    return kind == OVD_OBJ_IMAGE || kind == OVD_OBJ_INLINE_IMAGE;
}

// 0 empty page, 1 images only, -1 something else (or unreadable).
int pageImageState(IPage* page)
{
    if (!page || !page->parse())
        return -1;
    const int count = page->objectCount();
    if (count == 0)
        return 0;
    for (int i = 0; i < count; ++i) {
        IPageObject* object = page->object(i);
        const bool image = object && isImageKind(object->kind());
        // Released before the verdict, so neither way out of the loop leaves an object held.
        if (object)
            object->release();
        if (!image)
            return -1;
    }
    return 1;
}

} // namespace

// Paused renders by page handle, then by kind. They have a mutex of their own, so looking one up
// does not contend with the information entries.
struct PDFDocument::RenderStates {
    mutable QMutex lock;
    QMap<quint64, QMap<int, RenderState>> states;
};

PDFDocument::PDFDocument(QObject* parent)
    : QObject(parent), m_document(OVD_CreateDocument()), m_renderStates(std::make_unique<RenderStates>())
{
}

// Defined here because unique_ptr needs the complete RenderStates. It frees neither the page
// wrappers nor the engine document, so close() has to run before.
PDFDocument::~PDFDocument() = default;

void PDFDocument::assertOwnerThread() const
{
    // Checked in builds with assertions on; elsewhere the caller alone keeps the rule.
    Q_ASSERT_X(QThread::currentThread() == thread(), "PDFDocument", "page list changed off its owner thread");
}

// Returns the engine's load code. The page list is not filled here: wrappers come in through
// appendPage() or the insert methods. After close() there is no engine document left, so opening
// again gives the file error.
int PDFDocument::open(const QString& path, const QString& password)
{
    if (!m_document)
        return OVD_LOAD_FILE_ERROR;
    const auto* widePath = reinterpret_cast<const char16_t*>(path.utf16());
    // Taken before the engine reads, so a file replaced meanwhile counts as changed.
    m_fileIdentity = FileIdentity::of(path);
    if (password.isEmpty())
        return m_document->load(widePath);
    return m_document->load(widePath, password.toUtf8().constData());
}

int PDFDocument::pageCount() const
{
    return m_document ? m_document->pageCount() : 0;
}

// The wrapper stays owned by this list; removing, reloading or closing deletes it, so callers must
// not keep the pointer across those.
PDFPage* PDFDocument::page(int index) const
{
    return index >= 0 && index < m_pages.size() ? m_pages.at(index) : nullptr;
}

// Takes ownership of the wrapper. Unlike the other list changes, it leaves the generation number
// alone.
void PDFDocument::appendPage(PDFPage* page)
{
    assertOwnerThread();
    m_pages.append(page);
}

PDFPage* PDFDocument::wrapPage(int index, IPage* enginePage) const
{
    auto* wrapper = new PDFPage(enginePage);
    wrapper->setPageIndex(index);
    // Without an engine page the wrapper keeps its default view size.
    if (enginePage)
        wrapper->setViewSize(enginePage->width() * RenderUtil::winDpiScale(),
                             enginePage->height() * RenderUtil::winDpiScale());
    return wrapper;
}

PDFPage* PDFDocument::insertPage(int index, IPage* enginePage)
{
    PDFPage* wrapper = wrapPage(index, enginePage);
    insertPageObject(index, wrapper);
    return wrapper;
}

// Takes ownership. Wrappers behind the new one keep their stored index until updatePageIndexes()
// runs: after inserting at 2, the former page 2 stands at 3 but still says 2.
void PDFDocument::insertPageObject(int index, PDFPage* page)
{
    assertOwnerThread();
    // An index outside the list is pulled to its nearest end: with four pages, 9 appends and -1
    // puts the page first.
    m_pages.insert(std::clamp<qsizetype>(index, 0, m_pages.size()), page);
    ++m_generation;
}

void PDFDocument::removePage(int index, bool release)
{
    assertOwnerThread();
    if (index < 0 || index >= m_pages.size())
        return;
    PDFPage* wrapper = m_pages.takeAt(index);
    ++m_generation;
    if (release)
        wrapper->releaseEngineObjects();
    delete wrapper;
}

// Replaces the wrapper at the index by a new one around a freshly fetched engine page. The old
// wrapper is deleted, so callers go on with the returned pointer; null means the index was out of
// range or no document is open.
PDFPage* PDFDocument::reloadPage(int index)
{
    assertOwnerThread();
    if (index < 0 || index >= m_pages.size() || !m_document)
        return nullptr;
    PDFPage* old = m_pages.takeAt(index);
    // Comes before the release, while the wrapper still has its engine objects to work from.
    old->regenerate();
    old->releaseEngineObjects();
    delete old;
    PDFPage* wrapper = wrapPage(index, m_document->page(index));
    m_pages.insert(index, wrapper);
    ++m_generation;
    return wrapper;
}

// Returns the index to continue from. While the engine's page list is incomplete, that is `from`
// unchanged, and treeRead says so. The page loop starts a clock of its own, so one call can take
// about two budgets.
int PDFDocument::readPageSizes(int from, int timeBudgetMs, bool* treeRead)
{
    // In a large file with object streams, finding the pages reads every page object: a render
    // waiting behind it waited as long. Read in slices, renders go between them.
    const bool read = !m_document || m_document->preparePageList(timeBudgetMs);
    if (treeRead)
        *treeRead = read;
    if (!read)
        return from;
    QElapsedTimer clock;
    clock.start();
    int index = std::max(0, from);
    while (index < m_pages.size()) {
        PDFPage* wrapper = m_pages.at(index++);
        if (!wrapper->sizeKnown())
            wrapper->enginePage();
        // Checked after the page, so a call that reaches the loop gets on by at least one: a
        // budget of 0 from page 4 handles page 4 and returns 5.
        if (clock.elapsed() >= timeBudgetMs)
            break;
    }
    return index;
}

void PDFDocument::updatePageIndexes()
{
    assertOwnerThread();
    for (int i = 0; i < m_pages.size(); ++i)
        m_pages.at(i)->setPageIndex(i);
}

QList<int> PDFDocument::parsedPageIndexes() const
{
    QList<int> indexes;
    if (!m_document)
        return indexes;
    // The engine knows its parsed pages: each is looked up in the list by its index, so a long
    // document is not walked after every render. Engine pages that are not this list's (a task's
    // own wrapper of a page) are not counted, as a walk of the list would not meet them.
    const std::vector<IPage*> parsed = m_document->parsedPages();
    indexes.reserve(qsizetype(parsed.size()));
    for (IPage* page : parsed) {
        const int index = page->pageIndex();
        if (index >= 0 && index < m_pages.size() && m_pages.at(index)->loadedEnginePage() == page)
            indexes.append(index);
    }
    // Callers get ascending indexes whatever order the engine lists its pages in.
    std::sort(indexes.begin(), indexes.end());
    return indexes;
}

// The engine's own figure for its parsed pages, whereas parsedPagesMemory() adds up the cost of
// the pages in this list.
qint64 PDFDocument::engineParsedMemory() const
{
    return m_document ? qint64(m_document->parsedPagesMemory()) : 0;
}

qint64 PDFDocument::parsedPagesMemory() const
{
    qint64 total = 0;
    for (int index : parsedPageIndexes())
        total += m_pages.at(index)->memoryCost();
    return total;
}

DocumentInfo PDFDocument::documentInfo() const
{
    QMutexLocker locker(&m_infoLock);
    return m_info;
}

void PDFDocument::setDocumentInfo(const DocumentInfo& info)
{
    QMutexLocker locker(&m_infoLock);
    m_info = info;
    // A handle kept open from an earlier save belongs to the old path. Closing it makes the next
    // saveWorkingCopy() open and check the new one.
    if (m_file.fileName() != info.path()) {
        if (m_file.isOpen())
            m_file.close();
        m_file.setFileName(info.path());
    }
}

// Just records the wish; the engine document is untouched until saveInternal() applies it. The
// pending mark survives saveTo() and is cleared by a successful working-copy save.
void PDFDocument::setPendingSecurity(const QString& openPassword, const QString& permissionPassword,
                                     int newPermission)
{
    QMutexLocker locker(&m_infoLock);
    m_info.setOpenPassword(openPassword);
    m_info.setPermissionPassword(permissionPassword);
    m_info.setNewPermission(newPermission);
    m_info.setApplySecurity(true);
}

int PDFDocument::checkPassword(const QString& password)
{
    if (!m_document)
        return 0;
    const QByteArray utf8 = password.toUtf8();
    return m_document->checkPassword(utf8.constData(), int(utf8.size()), 1);
}

// A result of 0 leaves the entries as they were. Otherwise the password is stored along with owner
// access, so documentInfo() carries it from then on.
int PDFDocument::grantOwnerAccess(const QString& password)
{
    const int result = checkPassword(password);
    if (result == 0)
        return result;
    DocumentInfo info = documentInfo();
    info.setOwnerAccess(true);
    info.setPermissionPassword(password);
    setDocumentInfo(info);
    return result;
}

bool PDFDocument::isCopyTextPermission() const
{
    const int permission = m_document ? m_document->permissions() : 0;
    qInfo().noquote() << "PDFDocument::isCopyTextPermission" << permission;
    // Tests a single bit: 0x14 & 0x10 leaves 0x10 and allows copying, 0x04 & 0x10 leaves 0 and
    // does not. Without a document the word is 0, so copying is denied.
    return permission & 0x10;
}

// Page states of 0, 1, 0 make a scan, 0, 0 do not for want of content, and 1, -1 do not because
// one page holds something else. Pages are fetched from the engine and released again, so the
// wrappers are not involved.
bool PDFDocument::isScannedDocument()
{
    const int n = std::min(pageCount(), MaxScannedTestPages);
    bool anyContent = false;
    for (int i = 0; i < n; ++i) {
        IPage* enginePage = m_document->page(i);
        const int state = pageImageState(enginePage);
        if (enginePage)
            enginePage->release();
        if (state < 0)
            return false;
        anyContent = anyContent || state > 0;
    }
    return anyContent;
}

// Uses a short-lived engine document of its own, so documents already open are not affected. A
// file that does not load without a password counts as 0 pages.
int PDFDocument::pageCountOfFile(const QString& path)
{
    IDocument* document = OVD_CreateDocument();
    if (!document)
        return 0;
    const int result = document->load(reinterpret_cast<const char16_t*>(path.utf16()));
    const int count = result == OVD_LOAD_SUCCESS ? document->pageCount() : 0;
    document->close();
    OVD_ReleaseDocument(document);
    return count;
}

bool PDFDocument::regenerateAll()
{
    bool ok = true;
    // regenerate() stands left of the && on purpose: the other way round, the first failure would
    // keep the remaining pages from being written.
    for (PDFPage* page : std::as_const(m_pages))
        ok = page->regenerate() && ok;
    return ok;
}

// Writes the same moment to the entries kept here and to the engine document, which must exist;
// saveInternal() has checked that.
void PDFDocument::stampModificationDate()
{
    DocumentInfo info = documentInfo();
    const QDateTime now = QDateTime::currentDateTime();
    info.setInfo(DocumentInfo::ModDate, now);
    setDocumentInfo(info);
    m_document->setModificationDate(toPdfDateString(now).constData());
}

int PDFDocument::saveTo(const QString& path, int saveFlags, int cipher, int keyLength)
{
    return saveInternal(path, saveFlags, cipher, keyLength, false);
}

// Returns 1 on success. Edited pages are written back first, then the modification date is stamped
// and security is set, because the engine's save at the end writes what it finds by then.
// settleSecurity makes pending security permanent once the save has succeeded.
int PDFDocument::saveInternal(const QString& path, int saveFlags, int cipher, int keyLength, bool settleSecurity)
{
    if (!m_document)
        return 0;
    // The user's file is replaced only by a complete one: a page that cannot be written fails it.
    if (!regenerateAll()) {
        qWarning("PDFDocument::saveTo: an edited page could not be written; nothing was saved");
        return 0;
    }
    IDocumentSave* save = OVD_CreateDocumentSave();
    if (!save)
        return 0;
    save->bind(m_document, uint32_t(saveFlags));
    stampModificationDate();

    const DocumentInfo info = documentInfo();
    // Security from an earlier working-copy save is applied again to each later save, unless newly
    // pending settings take its place.
    Security security = m_security;
    if (info.applySecurity())
        security = {true, info.newPermission(), info.permissionPassword(), info.openPassword()};
    if (security.set) {
        // The existing protection goes first; with both passwords empty nothing follows, and the
        // file is written unprotected.
        save->dropSecurity();
        // A file that should be protected is never written without its protection.
        if ((!security.openPassword.isEmpty() || !security.permissionPassword.isEmpty()) &&
            !save->setEncryption(security.permission, security.permissionPassword.toUtf8().constData(),
                                 security.openPassword.toUtf8().constData(), cipher, keyLength, 0)) {
            qWarning("PDFDocument::saveTo: the engine refused the new security settings");
            save->release();
            return 0;
        }
    }
    PDFPause pause(0, true);
    PDFProgress progress;
    const int result = save->save(reinterpret_cast<const char16_t*>(path.utf16()), &pause, &progress);
    save->release();
    // Working and auto-save copies lie in the program's own folder and are the user's alone; a file
    // saved anywhere else gets the usual mode.
    if (result == 1 && path.startsWith(tempCopyFolder()))
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);

    // After a failed save the settings stay pending, so the next attempt applies them again.
    if (result == 1 && settleSecurity && info.applySecurity()) {
        m_security = security;
        DocumentInfo settled = documentInfo();
        settled.setApplySecurity(false);
        setDocumentInfo(settled);
    }
    return result;
}

QString PDFDocument::workingCopyPath() const
{
    return tempCopyPath(documentInfo().path(), WorkingCopyPrefix);
}

// Proves that the original can be written before any work goes into the copy. The original itself
// is not changed here; publishWorkingCopy() does that. errorText and errorCode are filled when
// this check fails, while a 0 from saveInternal() leaves them as they were.
int PDFDocument::saveWorkingCopy(QString& errorText, int& errorCode, int saveFlags, int cipher, int keyLength)
{
    // Opened by the name's own bytes, which Qt's file classes would change where they are no UTF-8.
    if (!m_file.isOpen()) {
        const int fd = FileNames::open(documentInfo().path(), O_RDWR);
        if (fd < 0 || !m_file.open(fd, QIODevice::ReadWrite, QFileDevice::AutoCloseHandle)) {
            // Read at once, since the close below may overwrite errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            errorText = QString::fromLocal8Bit(std::strerror(error));
            errorCode = int(QFileDevice::OpenError);
            qWarning().noquote() << "file status cannot save:" << documentInfo().path() << errorText;
            return 0;
        }
    }
    // The super-user may open any file for writing; a file nobody may write is still not replaced.
    struct stat status {};
    // 0222 covers the write bits of owner, group and others: mode 0444 leaves 0 and is refused,
    // 0644 leaves 0200 and passes.
    if (::fstat(m_file.handle(), &status) != 0 || !(status.st_mode & 0222)) {
        qWarning().noquote() << "file status cannot save:" << documentInfo().path() << "read-only";
        errorText = QStringLiteral("The file is read-only");
        errorCode = int(QFileDevice::PermissionsError);
        return 0;
    }
    // The temp folder is made at start-up, but the user may have removed it since.
    const QString copyPath = registerTempCopy(documentInfo().path(), WorkingCopyPrefix);
    PrivateFiles::makeFolder(QFileInfo(copyPath).absolutePath());
    const int result = saveInternal(copyPath, saveFlags, cipher, keyLength, true);
    if (result == 1)
        m_workingCopyWritten = true;
    return result;
}

// Returns 1 when the original was replaced, 0 when replacing failed, and PublishChanged when the
// file on disk is no longer the known one. In the last two cases the working copy is not removed
// here, so the call can be repeated, with overwriteChanged to go ahead regardless.
int PDFDocument::publishWorkingCopy(QString& errorText, bool overwriteChanged)
{
    const QString path = documentInfo().path();
    if (!overwriteChanged && !fileUnchangedOnDisk()) {
        qWarning().noquote() << "file changed on disk since it was opened:" << path;
        return PublishChanged;
    }
    const QString copyPath = workingCopyPath();
    FileIdentity written;
    if (!FileReplace::replaceWithCopy(path, copyPath, &errorText, &written))
        return 0;
    // Without the new identity, the next publish would take this very save for a change made by
    // someone else.
    m_fileIdentity = written;
    m_workingCopyWritten = false;
    QFile::remove(copyPath);
    // The next save checks the new file, not the one the engine still reads.
    if (m_file.isOpen())
        m_file.close();
    qInfo().noquote() << "use temp file:" << copyPath << "cover file:" << path;
    return 1;
}

// Compares the file now at the path with the identity taken at open() or at the last publish.
bool PDFDocument::fileUnchangedOnDisk() const
{
    return FileIdentity::of(documentInfo().path()) == m_fileIdentity;
}

void PDFDocument::close()
{
    assertOwnerThread();
    // Paused renders hold engine pages.
    clearRenderStates();
    if (m_file.isOpen())
        m_file.close();
    for (PDFPage* page : std::as_const(m_pages)) {
        page->releaseEngineObjects();
        delete page;
    }
    // The wrappers are deleted by now; clearing the list and raising the generation keeps them
    // from being found again. A second close() meets an empty list and a null document and
    // releases nothing twice.
    m_pages.clear();
    ++m_generation;
    if (m_document) {
        m_document->close();
        OVD_ReleaseDocument(m_document);
        m_document = nullptr;
    }
}

// A state already kept for the same page and kind is replaced.
void PDFDocument::setRenderState(quint64 pageHandle, int kind, const RenderState& state)
{
    QMutexLocker locker(&m_renderStates->lock);
    m_renderStates->states[pageHandle].insert(kind, state);
}

bool PDFDocument::keepRenderState(quint64 pageHandle, int kind, const RenderState& state,
                                  const ovd::TaskReqParam& request)
{
    QMutexLocker locker(&m_renderStates->lock);
    // Asked under the lock that removal also takes. If a canceller marks the request first and
    // then removes the state, either this check sees the mark or the removal finds the stored
    // state, so nothing stale is left.
    if (request.isCancelled())
        return false;
    m_renderStates->states[pageHandle].insert(kind, state);
    return true;
}

// Hands out a copy, which stays valid when the entry is removed later. When nothing is kept, it
// returns false and leaves `state` untouched.
bool PDFDocument::renderState(quint64 pageHandle, int kind, RenderState& state) const
{
    QMutexLocker locker(&m_renderStates->lock);
    const auto page = m_renderStates->states.constFind(pageHandle);
    if (page == m_renderStates->states.cend() || !page->contains(kind))
        return false;
    state = page->value(kind);
    return true;
}

void PDFDocument::removeRenderState(quint64 pageHandle, int kind)
{
    RenderState dropped; // released after the lock is let go
    QMutexLocker locker(&m_renderStates->lock);
    auto page = m_renderStates->states.find(pageHandle);
    if (page == m_renderStates->states.end())
        return;
    dropped = page->take(kind);
    // Pages without states leave the outer map, so it does not grow with every page ever rendered.
    if (page->isEmpty())
        m_renderStates->states.erase(page);
}

void PDFDocument::removePageRenderStates(quint64 pageHandle)
{
    // Declared before the locker and therefore destroyed after it: the states are released once
    // the mutex is free, and other threads do not wait for that.
    QMap<int, RenderState> dropped;
    QMutexLocker locker(&m_renderStates->lock);
    dropped = m_renderStates->states.take(pageHandle);
}

void PDFDocument::clearRenderStates()
{
    QMap<quint64, QMap<int, RenderState>> dropped;
    QMutexLocker locker(&m_renderStates->lock);
    // The swap empties the map in one short step; the old states go when `dropped` does, after
    // unlocking.
    dropped.swap(m_renderStates->states);
}

// Counts states, not pages: one page with two kinds and another with one give 3.
int PDFDocument::renderStateCount() const
{
    QMutexLocker locker(&m_renderStates->lock);
    int count = 0;
    for (const auto& page : m_renderStates->states)
        count += int(page.size());
    return count;
}
