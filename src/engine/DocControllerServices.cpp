#include "engine/DocControllerServices.h"

#include "app/InstalledService.h"

#include <QCoreApplication>
#include <QTimer>

using Installed = InstalledService<DocControllerServices>;

DocControllerServices& DocControllerServices::instance()
{
    static DocControllerServices none;
    DocControllerServices* services = Installed::get("DocControllerServices");
    return services ? *services : none;
}

void DocControllerServices::install(std::unique_ptr<DocControllerServices> services)
{
    Installed::install(std::move(services));
}

bool DocControllerServices::installed()
{
    return Installed::installed();
}

void DocControllerServices::controllerMade(DocBusinessController&) {}

QSharedPointer<DocumentView> DocControllerServices::documentView(DocTabPage*) const
{
    return {};
}

IDocumentView* DocControllerServices::viewBase(DocumentView*) const
{
    return nullptr;
}

PDFPage* DocControllerServices::viewPage(DocumentView&, int) const
{
    return nullptr;
}

void DocControllerServices::reloadViewPage(DocumentView&, int, bool) const {}

void DocControllerServices::notifyPagesReloaded(DocumentView&, const QList<int>&) const {}

void DocControllerServices::showModePanel(DocTabPage*, ModeType) const {}

QSharedPointer<PDFModeBase> DocControllerServices::makeMode(DocBusinessController&, ModeType)
{
    return {};
}

void DocControllerServices::enterMode(PDFModeBase&) const {}

void DocControllerServices::leaveMode(PDFModeBase&) const {}

void DocControllerServices::setOperateType(PDFModeBase&, int) const {}

int DocControllerServices::operateType(const PDFModeBase&) const
{
    return 0;
}

void DocControllerServices::detachMode(PDFModeBase&, QObject*) const {}

void DocControllerServices::reparsePages(PDFModeBase&, const QList<int>&) const {}

void DocControllerServices::paragraphsParsed(PDFModeBase&, int) const {}

void DocControllerServices::imagesAnalysed(PDFModeBase&, int, const QList<IPageObject*>&) const {}

bool DocControllerServices::isCloudCachePath(const QString&) const
{
    return false;
}

QString DocControllerServices::cloudFileIdFromPath(const QString&) const
{
    return {};
}

void DocControllerServices::cloudFileOpened(const QString&) const {}

int DocControllerServices::askWarning(const QString&, const QString&, bool, const QStringList&) const
{
    return PromptCancel;
}

void DocControllerServices::showWarning(const QString&, const QString&, bool, const QStringList&,
                                        std::function<void(int)> answer) const
{
    // Nobody to ask: the answer is Cancel, given once the caller has returned.
    if (answer)
        QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer(PromptCancel); });
}

QSharedPointer<CheckPermissionWidget>
DocControllerServices::showPermissionPrompt(const QString&, const QString&, std::function<void(int)> pressed) const
{
    // Nobody to ask: the prompt is cancelled once the caller has returned.
    QTimer::singleShot(0, QCoreApplication::instance(), [pressed] { pressed(PromptCancel); });
    return {};
}

void DocControllerServices::showPasswordError(CheckPermissionWidget&) const {}

QString DocControllerServices::permissionPassword(CheckPermissionWidget&) const
{
    return {};
}

void DocControllerServices::closePermissionPrompt(const QSharedPointer<CheckPermissionWidget>&) const {}
