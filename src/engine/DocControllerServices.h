#pragma once

#include "app/ModeType.h"

#include <QSharedPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class DocBusinessController;
class DocMode;
class PasswordPrompt;

// What a document controller asks of the layers above the engine that no tab answers: the modes
// the features make, the cloud drive and the dialogs it shows. The program installs one
// implementation (doctab's) before the first controller is made; asking before that is a fault,
// logged (and fatal in debug builds). This base class answers as if there were no modes and every
// prompt were cancelled: a test of the engine alone installs it. The tab that shows a document
// answers through its DocumentHost. GUI thread.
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

    // The mode of `mode` for this controller; null for a mode no feature makes.
    virtual QSharedPointer<DocMode> makeMode(DocBusinessController& controller, ModeType mode);

    // Whether the path lies in the cloud drive's cache, and the cloud file id of such a path
    // (empty for other paths).
    virtual bool isCloudCachePath(const QString& path) const;
    virtual QString cloudFileIdFromPath(const QString& path) const;
    // A file of the cloud drive was opened from its cache.
    virtual void cloudFileOpened(const QString& fileId) const;

    // A warning with the given buttons (or OK alone when empty) and Close, plus Cancel when
    // `withCancel`, shown without waiting; `answer` (if any) gets, once, when the user has answered,
    // the index of the custom button chosen, else a Prompt* id.
    virtual void showWarning(const QString& title, const QString& text, bool withCancel, const QStringList& buttons,
                             std::function<void(int)> answer) const;
    // Shows the permission password prompt without waiting; every button pressed goes to
    // `pressed` with its id, until the prompt is closed.
    virtual std::unique_ptr<PasswordPrompt> showPermissionPrompt(const QString& fileName, const QString& prompt,
                                                                 std::function<void(int)> pressed) const;
};
