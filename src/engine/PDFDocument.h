#pragma once

#include "app/DocumentInfo.h"
#include "app/FileReplace.h"
#include "ravelith/RavelithTypes.h"

#include <QFile>
#include <QList>
#include <QMutex>
#include <QObject>
#include <QString>

#include <atomic>
#include <memory>

class IDocument;
class IPage;
class PDFPage;
struct RenderState;

namespace ovd {
struct TaskReqParam;
}

// One open PDF file: the engine document, one PDFPage per page, the DocumentInfo and a QFile on
// the document's own file. Loading and saving run on the task worker under the engine mutex.
// The page list belongs to the thread the object lives in: the open task builds it on the
// worker and then hands the object to the GUI thread, which alone changes the list from then on,
// always under the engine mutex (asserted at every change). So page() needs no lock on the GUI
// thread, and any other thread reads the list only under the engine mutex.
class PDFDocument final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PDFDocument)

public:
    // Save flags and encryption values every caller uses: a full, compressed rewrite (14), AES
    // with a 16-byte key.
    static constexpr int SaveFlags = OVD_SAVE_COMPRESS | OVD_SAVE_COMPRESS_IMAGES | OVD_SAVE_FULL_REWRITE;
    static constexpr int CipherAes = 2; // 1 is RC4
    static constexpr int Cipher = CipherAes;
    static constexpr int KeyLength = 16;

    explicit PDFDocument(QObject* parent = nullptr);
    ~PDFDocument() override;

    IDocument* engineDocument() const { return m_document; }
    int open(const QString& path, const QString& password);
    int pageCount() const;
    PDFPage* page(int index) const;
    void appendPage(PDFPage* page);
    PDFPage* insertPage(int index, IPage* enginePage);
    void insertPageObject(int index, PDFPage* page);
    void removePage(int index, bool release);
    PDFPage* reloadPage(int index);
    void updatePageIndexes();
    // Fetches the engine pages of pages whose size is still assumed, from `from` on, until the
    // time budget is spent; gives the index to go on from (pageCount when done). Sizes are
    // applied by the view, on the GUI thread. The page tree is read first, a budget at a time:
    // `treeRead` false (and `from` given back) while it is.
    int readPageSizes(int from, int timeBudgetMs, bool* treeRead = nullptr);
    QList<int> parsedPageIndexes() const;
    qint64 parsedPagesMemory() const;
    // What the engine holds for every parsed page wrapper, these and tasks' own: at least
    // parsedPagesMemory(), read at once without the engine.
    qint64 engineParsedMemory() const;
    // Grows whenever a page wrapper is replaced, inserted or removed: pointers to pages and
    // text pages taken at an earlier generation may be stale.
    int pageGeneration() const { return m_generation.load(); }

    DocumentInfo documentInfo() const;
    void setDocumentInfo(const DocumentInfo& info);
    // Passwords and permission word for the next save of the working copy; empty passwords
    // remove the protection. Leaves every other field of the record alone. Any thread.
    void setPendingSecurity(const QString& openPassword, const QString& permissionPassword, int newPermission);

    int checkPassword(const QString& password);
    // Tests `password` as checkPassword does; an accepted one (not 0) gives the document owner
    // access, kept in the DocumentInfo with the password. Under the engine mutex.
    int grantOwnerAccess(const QString& password);
    bool isCopyTextPermission() const;
    bool isScannedDocument();
    static int pageCountOfFile(const QString& path);

    // Full save to any path; 1 is success. Pending security settings are written but stay pending.
    int saveTo(const QString& path, int saveFlags, int cipher, int keyLength);
    // Save to the working copy of the document's path; 1 is success. Only this save settles
    // pending security settings. Returns 0 with the file error when the document's own file
    // cannot be opened for reading and writing.
    int saveWorkingCopy(QString& errorText, int& errorCode, int saveFlags, int cipher, int keyLength);
    QString workingCopyPath() const;
    // Whether this run wrote a working copy that is not yet in place of the document's file.
    bool workingCopyWritten() const { return m_workingCopyWritten; }
    // Puts the working copy in place of the document's file at once (see FileReplace); the
    // engine keeps reading the file it opened. Refuses with PublishChanged when the file on disk
    // is no longer the one this document last read or wrote, unless `overwriteChanged`. 1 is
    // success; on failure `errorText` says why and the working copy stays. Task worker.
    static constexpr int PublishChanged = -2;
    int publishWorkingCopy(QString& errorText, bool overwriteChanged);
    // Whether the document's file is still the one this document last read or wrote.
    bool fileUnchangedOnDisk() const;
    // Drops the paused renders, then the pages and the engine document.
    void close();

    // Paused progressive renders by engine page handle and render kind; any thread.
    void setRenderState(quint64 pageHandle, int kind, const RenderState& state);
    // Stores the state unless the request was cancelled (checked under the same lock a cancel
    // takes, so a cancelled render never leaves a state behind); false when not stored.
    bool keepRenderState(quint64 pageHandle, int kind, const RenderState& state, const ovd::TaskReqParam& request);
    bool renderState(quint64 pageHandle, int kind, RenderState& state) const;
    void removeRenderState(quint64 pageHandle, int kind);
    void removePageRenderStates(quint64 pageHandle);
    void clearRenderStates();
    int renderStateCount() const;

private:
    // Security to write at every save once settled: the engine keeps the file's original
    // security unless told otherwise at each save.
    struct Security {
        bool set = false;
        int permission = 0;
        QString permissionPassword;
        QString openPassword;
    };

    int saveInternal(const QString& path, int saveFlags, int cipher, int keyLength, bool settleSecurity);
    // False when a page could not be written.
    bool regenerateAll();
    void stampModificationDate();
    // The page list changes on the object's own thread only.
    void assertOwnerThread() const;
    PDFPage* wrapPage(int index, IPage* enginePage) const;

    QList<PDFPage*> m_pages;
    IDocument* m_document = nullptr;
    DocumentInfo m_info;
    QFile m_file;
    mutable QMutex m_infoLock;
    Security m_security;
    bool m_workingCopyWritten = false;
    FileIdentity m_fileIdentity;
    std::atomic<int> m_generation{0};
    struct RenderStates;
    std::unique_ptr<RenderStates> m_renderStates;
};
