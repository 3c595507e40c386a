/*
 * Declares the page organizer of one document. It holds its own core pointer, which lasts as long
 * as the organizer does, and an organizer ends through release, as the private destructor bars
 * stack objects and an outside delete of this class.
 */
#pragma once

#include "DocCore.h"

#include <ravelith/IDocument.h>

namespace ravelith {

class OrganizerImpl final : public IPageOrganizer {
public:
    explicit OrganizerImpl(DocCorePtr core) : m_core(std::move(core)) {}

    void release() override { delete this; }
    bool importPages(const int* indexes, int count, IDocument* target, int at) override;
    bool insertPages(int at, IDocument* source, const int* indexes, int count) override;
    bool insertBlankPage(int at, float width, float height) override;
    bool deletePage(int index, int keep = 1) override;
    bool movePage(int from, int to) override;
    bool overlayPage(int targetIndex, IDocument* source, int sourceIndex) override;

private:
    ~OrganizerImpl() override = default;
    DocCorePtr m_core;
};

} // namespace ravelith
