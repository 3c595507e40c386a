// Test helper: opens a file, changes its title, saves, reports "saved" and waits to be killed.
#include "doctab/DocControllerWiring.h"
#include "engine/DocBusinessController.h"
#include "engine/SetPropertiesCommand.h"
#include "ravelith/Ravelith.h"

#include <QApplication>
#include <QStandardPaths>
#include <QUndoStack>

#include <cstdio>

// Takes the file to open, then the organization and application names of the calling test, so that
// standard paths match in both processes. With fewer than three arguments it returns 2 before
// touching anything.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc < 4)
        return 2;
    QCoreApplication::setOrganizationName(QString::fromLocal8Bit(argv[2]));
    QCoreApplication::setApplicationName(QString::fromLocal8Bit(argv[3]));
    QStandardPaths::setTestModeEnabled(true);
    OVD_Init();
    installDocControllerServices();
    auto controller = QSharedPointer<DocBusinessController>::create();
    // Both handlers are connected before onOpenFile(), so a quick result cannot be missed.
    QObject::connect(controller.data(), &DocBusinessController::openFileFinish, controller.data(), [controller] {
        const DocumentInfo before = controller->documentInfo();
        DocumentInfo after = before;
        after.setInfo(DocumentInfo::Title, QStringLiteral("Crashed"));
        controller->undoStack()->push(new SetPropertiesCommand(before, after, controller));
        controller->saveRoute().save(SaveOnly);
    });
    QObject::connect(&controller->saveRoute(), &DocSaveRoute::saveFileFinish, controller.data(),
                     [](const DocSaveRspParam& response) {
                         // A failed save prints nothing and the process runs on; the waiting test
                         // then ends by its own timeout.
                         if (response.result != 1)
                             return;
                         std::printf("saved\n");
                         // Output to a pipe is buffered, so without the flush the word could be
                         // lost in the kill.
                         std::fflush(stdout);
                     });
    controller->onOpenFile(QString::fromLocal8Bit(argv[1]), QString());
    return app.exec();
}
