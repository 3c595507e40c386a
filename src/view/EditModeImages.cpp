/*
 * Keeps the image items of the pages in step with the engine's image objects. Items come from two
 * sides: createImageItems() takes the objects of a finished analysis, while refreshVisibleImages()
 * either requests such analyses or scans the engine pages directly. Both look an object up by its
 * key before adding it, so they can run in either order without doubling items. Every engine
 * object handed over carries a reference that either a new item takes or this code releases.
 * notify() drops the items of changed pages and, for some messages, starts the analysis again.
 */
#include "view/EditModeImages.h"

#include "app/Framework.h"
#include "app/NotifyMsg.h"
#include "engine/EngineLock.h"
#include "view/DocumentView.h"
#include "view/EditModeManager.h"
#include "view/PageImageItem.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QMutexLocker>

#include <mutex>

namespace editimages {
namespace {

// Pages with this many objects or more are passed over by the direct scan in
// refreshVisibleImages().
constexpr int kMaxScannedObjects = 6000;

template <typename Fn> void forVisiblePages(DocumentView* view, Fn fn)
{
    if (!view)
        return;
    const QPair<int, int> range = view->visiblePageRange();
    // A range that starts below zero visits no page at all, since the test on index fails at once.
    for (int index = range.first; index >= 0 && index <= range.second; ++index)
        if (auto* page = dynamic_cast<PageItem*>(view->pageItem(index)))
            fn(page);
}

} // namespace

void createImageItems(DocumentView* view, int pageIndex, const QList<IPageObject*>& images)
{
    auto* page = view ? dynamic_cast<PageItem*>(view->pageItem(pageIndex)) : nullptr;
    if (images.isEmpty())
        return;
    EngineLock lock;
    for (IPageObject* object : images) {
        // Two analyses of one page (asked for by different messages) must not double its items.
        const bool known = page && object->key() != 0 && page->imageItem(object->key());
        // The object is released here if the page is gone, if an item for its key exists, or if
        // addEditImageItem() refuses it with a negative result. Otherwise the new item keeps the
        // reference.
        if (!page || known || page->addEditImageItem(object, PageItem::kDefaultImageKey, true) < 0)
            object->release();
    }
}

// False means only that the engine was busy, so a caller may simply try again. Where there is
// nothing to do, as in other modes or while text or an image is being added, the result is true
// and ends such retries.
bool refreshVisibleImages(DocumentView* view, EditModeManager* mode, int type, bool editable, bool waitForEngine)
{
    const ModeType modeNumber = view ? view->currentModeNumber() : ModeType::None;
    if (!view || !mode || (modeNumber != ModeType::Read && modeNumber != ModeType::Edit) ||
        mode->operateType() == int(EditOperate::AddText) || mode->operateType() == int(EditOperate::AddImage))
        return true;
    // Created without taking the lock: type 0 only emits signals and runs without it, while the
    // scan below takes it first.
    EngineLock engineLock(EngineLock::Later);
    if (type != 0) {
        // A render can hold the engine for tens of milliseconds; a refresh nobody waits for
        // does not stall the GUI behind it.
        if (waitForEngine)
            engineLock.relock();
        else if (!engineLock.tryRelock())
            return false;
    }
    forVisiblePages(view, [&](PageItem* page) {
        if (type == 0) {
            emit mode->signalAnalyseImage(page->pageIndex());
            return;
        }
        IPage* engine = page->enginePage();
        if (!engine)
            return;
        // Reading a page's objects can take tens of milliseconds on the GUI thread: a page not
        // read yet gets its items from the analyses on the task worker.
        if (!engine->hasObjectModel())
            return;
        const int count = engine->objectCount();
        if (count >= kMaxScannedObjects)
            return;
        for (int i = 0; i < count; ++i) {
            IPageObject* object = engine->object(i);
            if (!object)
                continue;
            // An object without a key cannot be matched to an existing item, so it goes straight
            // to addEditImageItem().
            const auto item = object->kind() == 3 && object->key() != 0 ? page->imageItem(object->key())
                                                                        : QSharedPointer<PageImageItem>();
            // The existing item has its own reference; the one just obtained from the engine page
            // is given back.
            if (item) {
                item->setEditable(editable);
                object->release();
            } else if (object->kind() != 3 || page->addEditImageItem(object, PageItem::kDefaultImageKey, true) < 0) {
                object->release();
            }
        }
    });
    return true;
}

void setVisibleImagesEditable(DocumentView* view, bool editable)
{
    forVisiblePages(view, [editable](PageItem* page) { page->setImagesEditable(editable); });
}

void notify(DocumentView* view, EditModeManager* mode, const ovd::NotifyMsg& msg)
{
    if (!view)
        return;
    auto drop = [view](const QList<int>& pages) {
        for (int index : pages)
            if (auto* page = dynamic_cast<PageItem*>(view->pageItem(index))) {
                page->clearEditImageItems();
                page->raiseImageGeneration();
            }
    };
    switch (msg.type) {
    case 1:
    case 16:
        // Only status 1 counts here; with any other status the items are left alone.
        if (msg.status == 1) {
            drop(msg.pages);
            refreshVisibleImages(view, mode, 0, false);
        }
        break;
    case 4:
        // Both the pages moved and their targets lose their items before the new analysis is
        // requested.
        drop(msg.pages + msg.targets);
        refreshVisibleImages(view, mode, 0, false);
        break;
    case 8:
        drop(msg.pages);
        refreshVisibleImages(view, mode, 0, false);
        break;
    case 32:
        // The items stay in this case; raising the generation alone makes earlier image commands
        // inert.
        if (msg.status == 0)
            for (int index : msg.pages)
                if (auto* page = dynamic_cast<PageItem*>(view->pageItem(index)))
                    page->raiseImageGeneration();
        break;
    case 512:
    case 1024:
        drop(msg.pages);
        break;
    default:
        break;
    }
}

void hideVisibleImages(DocumentView* view)
{
    forVisiblePages(view, [](PageItem* page) {
        for (const auto& item : page->imageItems()) {
            // Besides being hidden, the item is placed 1000 units beyond the page's far corner,
            // away from the page area.
            item->setPos(page->pageWidth() + 1000, page->pageHeight() + 1000);
            item->hideItem();
        }
    });
}

} // namespace editimages
