#pragma once

#include "app/ModeType.h"

#include <QList>
#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class CheckPermissionWidget;
class DocBusinessController;
class DocTabPage;
class DocumentView;
class IDocumentView;
class IPageObject;
class PDFModeBase;
class PDFPage;
class QRectF;
class IPage;
namespace ovd {
struct AnnotData;
}

// What a document controller asks of the layers above the engine: its tab and page view, the
// mode managers of the features, the cloud drive and the dialogs it shows. The program installs
// one implementation (doctab's) before the first controller is made; asking before that is a
// fault, logged (and fatal in debug builds). This base class answers as if there were no tab, no
// modes and every prompt were cancelled: a test of the engine alone installs it. GUI thread.
class DocControllerServices {
public:
    virtual ~DocControllerServices() = default;

    // The installed services; never null (the base class after the fault is reported).
    static DocControllerServices& instance();
    // Replaces the installed services (null removes them).
    static void install(std::unique_ptr<DocControllerServices> services);
    static bool installed();

    // The button ids of a prompt's answer.
    static constexpr int PromptOk = 0x200;
    static constexpr int PromptCancel = 0x400;

    // A new controller, at the end of its construction: the features connect to it.
    virtual void controllerMade(DocBusinessController& controller);

    // The tab's page view; null without a tab or view.
    virtual QSharedPointer<DocumentView> documentView(DocTabPage* tab) const;
    virtual IDocumentView* viewBase(DocumentView* view) const;
    // The page the view's item of `index` shows; null without that item.
    virtual PDFPage* viewPage(DocumentView& view, int index) const;
    virtual void reloadViewPage(DocumentView& view, int index, bool notify) const;
    // One notice that these pages were reloaded (after a save).
    virtual void notifyPagesReloaded(DocumentView& view, const QList<int>& pages) const;
    // Shows the tab's right panel the mode wants.
    virtual void showModePanel(DocTabPage* tab, ModeType mode) const;

    // The mode manager of `mode` for this controller; null for a mode no feature makes.
    virtual QSharedPointer<PDFModeBase> makeMode(DocBusinessController& controller, ModeType mode);
    virtual void enterMode(PDFModeBase& mode) const;
    virtual void leaveMode(PDFModeBase& mode) const;
    virtual void setOperateType(PDFModeBase& mode, int operateType) const;
    virtual int operateType(const PDFModeBase& mode) const;
    // Cuts the mode's connections to `receiver`.
    virtual void detachMode(PDFModeBase& mode, QObject* receiver) const;
    // The edit mode's answers: pages to parse again, paragraphs and images ready on a page.
    virtual void reparsePages(PDFModeBase& edit, const QList<int>& pages) const;
    virtual void paragraphsParsed(PDFModeBase& edit, int pageIndex) const;
    virtual void imagesAnalysed(PDFModeBase& edit, int pageIndex, const QList<IPageObject*>& images) const;

    // Whether the path lies in the cloud drive's cache, and the cloud file id of such a path
    // (empty for other paths).
    virtual bool isCloudCachePath(const QString& path) const;
    virtual QString cloudFileIdFromPath(const QString& path) const;
    // A file of the cloud drive was opened from its cache.
    virtual void cloudFileOpened(const QString& fileId) const;

    // A modal warning with the given buttons (or OK alone when empty) and Close, plus Cancel
    // when `withCancel`; the index of the custom button chosen, else a Prompt* id.
    virtual int askWarning(const QString& title, const QString& text, bool withCancel,
                           const QStringList& buttons) const;
    // The same warning shown without waiting; `answer` (if any) gets what askWarning returns, once,
    // when the user has answered.
    virtual void showWarning(const QString& title, const QString& text, bool withCancel, const QStringList& buttons,
                             std::function<void(int)> answer) const;
    // Shows the permission password prompt without waiting; every button pressed goes to
    // `pressed` with its id, until the prompt is closed.
    virtual QSharedPointer<CheckPermissionWidget> showPermissionPrompt(const QString& fileName, const QString& prompt,
                                                                       std::function<void(int)> pressed) const;
    virtual void showPasswordError(CheckPermissionWidget& prompt) const;
    virtual QString permissionPassword(CheckPermissionWidget& prompt) const;
    virtual void closePermissionPrompt(const QSharedPointer<CheckPermissionWidget>& prompt) const;
};
