/*
 * Starts the engine after setting a log folder, if one is given, and a run time limit of at least
 * 1 ms.
 */
#include <ravelith/RavelithExport.h>

#include "Engine.h"
#include "RunGuard.h"

#include <QFile>

#include <algorithm>

namespace ravelith {

bool startExports(const QString& logFolder, int runTimeLimitMs)
{
    if (!logFolder.isEmpty())
        setLogFolder(QFile::encodeName(logFolder).constData());
    setRunTimeLimit(std::chrono::milliseconds(std::max(runTimeLimitMs, 1)));
    return engineInit();
}

void stopExports()
{
    engineUnInit();
}

} // namespace ravelith
