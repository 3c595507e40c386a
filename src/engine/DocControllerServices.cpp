#include "engine/DocControllerServices.h"

#include <QEventLoop>
#include <QTimer>

namespace {

std::unique_ptr<DocControllerServices>& installedServices()
{
    static std::unique_ptr<DocControllerServices> services;
    return services;
}

} // namespace

DocControllerServices& DocControllerServices::instance()
{
    static DocControllerServices standIn;
    auto& services = installedServices();
    return services ? *services : standIn;
}

void DocControllerServices::install(std::unique_ptr<DocControllerServices> services)
{
    installedServices() = std::move(services);
}

bool DocControllerServices::installed()
{
    return bool(installedServices());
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

QSharedPointer<CheckPermissionWidget> DocControllerServices::showPermissionPrompt(const QString&, const QString&,
                                                                                  QEventLoop& loop) const
{
    // Nobody to ask: the waiting loop is answered with Cancel as soon as it runs.
    QTimer::singleShot(0, &loop, [&loop] { loop.exit(PromptCancel); });
    return {};
}

void DocControllerServices::showPasswordError(CheckPermissionWidget&) const {}

QString DocControllerServices::permissionPassword(CheckPermissionWidget&) const
{
    return {};
}

void DocControllerServices::closePermissionPrompt(const QSharedPointer<CheckPermissionWidget>&) const {}
