/*
 * Declares the implementation of IDocument, built around one core pointer. The document
 * information getters and setters run through info() and setInfo() with a fixed key each, so those
 * two helpers decide how the strings are read and stored. A bookmark manager is owned beside the
 * core, and core() gives other engine code access to the document itself.
 */
#pragma once

#include "DocCore.h"

#include <ravelith/IDocument.h>

namespace ravelith {

class BookmarkManagerImpl;

class DocumentImpl final : public IDocument {
public:
    DocumentImpl();
    ~DocumentImpl() override;

    using IDocument::initEmpty;
    // Declaring initEmpty here would hide other overloads of that name in the interface; the using
    // line above keeps them callable on this class.
    bool initEmpty(float width, float height, int pages) override;
    int load(const char16_t* path) override;
    int load(const char16_t* path, const char* passwordUtf8) override;
    void close() override;
    bool isLoaded() const override;
    std::vector<IPage*> parsedPages() const override;
    int64_t parsedPagesMemory() const override;
    bool preparePageList(int budgetMs) override;
    int pageCount() const override;
    std::u16string pageLabel(int index) const override;
    IPage* page(int index) override;
    int isOwnerAccess() const override;
    bool isEncrypted() const override;
    bool hasOpenPassword() const override;
    int32_t permissions() const override;
    int checkPassword(const char* password, int length, int flag) override;
    std::string title() const override { return info("Title"); }
    std::string subject() const override { return info("Subject"); }
    std::string author() const override { return info("Author"); }
    std::string keywords() const override { return info("Keywords"); }
    std::string producer() const override { return info("Producer"); }
    std::string creator() const override { return info("Creator"); }
    std::string creationDate() const override { return info("CreationDate"); }
    std::string modificationDate() const override { return info("ModDate"); }
    bool setTitle(const char* utf8) override { return setInfo("Title", utf8); }
    bool setSubject(const char* utf8) override { return setInfo("Subject", utf8); }
    bool setAuthor(const char* utf8) override { return setInfo("Author", utf8); }
    bool setKeywords(const char* utf8) override { return setInfo("Keywords", utf8); }
    bool setModificationDate(const char* pdfDate) override { return setInfo("ModDate", pdfDate); }
    int version() const override;
    IPageOrganizer* pageOrganizer() override;
    IBookmarkManager* bookmarkManager() override;

    const DocCorePtr& core() const { return m_core; }

private:
    int open(const char16_t* path, const char* password);
    std::string info(const char* key) const;
    bool setInfo(const char* key, const char* value);

    DocCorePtr m_core;
    // The type is only forward declared here, so the constructor and destructor must be defined
    // where BookmarkManagerImpl is complete. Declared after m_core, it is destroyed before it.
    std::unique_ptr<BookmarkManagerImpl> m_bookmarks;
};

} // namespace ravelith
