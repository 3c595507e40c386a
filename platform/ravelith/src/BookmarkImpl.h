/*
 * Declares the outline wrappers: the manager walks and rearranges the tree, and gives out bookmark
 * objects that read and change single items. A bookmark holds no copy of its data, so two wrappers
 * of the same item see each other's changes. The caller owns the bookmarks it receives and frees
 * them with release().
 */
#pragma once

#include "DocCore.h"

#include <ravelith/IDocument.h>

#include <unordered_set>

namespace ravelith {

// Names an item by its object number, which stays the same when the item is moved within the
// outline.
class BookmarkImpl final : public IBookmark {
public:
    BookmarkImpl(DocCorePtr core, int objNum) : m_core(std::move(core)), m_objNum(objNum) {}

    void release() override { delete this; }
    uint64_t handle() const override { return static_cast<uint64_t>(m_objNum); }
    std::string title() const override;
    std::u16string wideTitle() const override;
    bool destination(PDSDK_Dest& dest) const override;
    uint32_t color() const override;
    int style() const override;
    bool setTitle(const char* utf8) override;
    bool setColor(uint32_t bgr) override;
    bool setStyle(int style) override;
    bool setDestination(const PDSDK_Dest& dest, IDocument* document) override;

    int objNum() const { return m_objNum; }
    const DocCorePtr& core() const { return m_core; }

private:
    // Private, so outside code cannot delete a wrapper or put one on the stack; release() is the
    // way to end it.
    ~BookmarkImpl() override = default;
    DocCorePtr m_core;
    int m_objNum;
};

// Walks the outline; an item already handed out in this walk is not handed out again, so a
// cyclic outline ends instead of looping. firstChild(nullptr) starts a new walk.
class BookmarkManagerImpl final : public IBookmarkManager {
public:
    explicit BookmarkManagerImpl(DocCorePtr core) : m_core(std::move(core)) {}

    IBookmark* firstChild(const IBookmark* parent) override;
    IBookmark* nextSibling(const IBookmark* bookmark) override;
    IBookmark* createBookmark(const char* titleUtf8, IBookmark* parent, IBookmark* after) override;
    bool insertBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after) override;
    int moveBookmark(IBookmark* bookmark, IBookmark* parent, IBookmark* after) override;
    bool removeBookmark(IBookmark* bookmark) override;

private:
    IBookmark* follow(int objNum, pdf_obj* key);

    DocCorePtr m_core;
    // Object numbers handed out in the current walk, guarded by the core's mutex. Two interleaved
    // walks on one manager would share this set and hide items from each other.
    std::unordered_set<int> m_seen;
};

} // namespace ravelith
