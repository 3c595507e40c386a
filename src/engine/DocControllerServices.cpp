/*
 * Supplies the answers used when no layer above the engine has installed its own: no modes, no
 * cloud paths, every prompt cancelled. instance() asks the installed slot on each call and falls
 * back to a function-local static, so a caller gets a usable reference either way. Both prompts
 * answer through a zero-delay timer on the application object, so the callback runs from the event
 * loop and not inside the call that asked.
 */
#include "engine/DocControllerServices.h"

#include "app/InstalledService.h"
#include "engine/DocMode.h"
#include "engine/PasswordPrompt.h"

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

QSharedPointer<DocMode> DocControllerServices::makeMode(DocBusinessController&, ModeType)
{
    return {};
}

bool DocControllerServices::isCloudCachePath(const QString&) const
{
    return false;
}

QString DocControllerServices::cloudFileIdFromPath(const QString&) const
{
    return {};
}

void DocControllerServices::cloudFileOpened(const QString&) const {}

void DocControllerServices::showWarning(const QString&, const QString&, bool, const QStringList&,
                                        std::function<void(int)> answer) const
{
    // Nobody to ask: the answer is Cancel, given once the caller has returned.
    if (answer)
        QTimer::singleShot(0, QCoreApplication::instance(), [answer] { answer(PromptCancel); });
}

std::unique_ptr<PasswordPrompt>
DocControllerServices::showPermissionPrompt(const QString&, const QString&, std::function<void(int)> pressed) const
{
    // Nobody to ask: the prompt is cancelled once the caller has returned.
    QTimer::singleShot(0, QCoreApplication::instance(), [pressed] { pressed(PromptCancel); });
    // The caller gets a null prompt while `pressed` is still to come, so the result has to be
    // checked before use.
    return {};
}
