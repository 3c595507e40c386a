#pragma once

#include <QString>

namespace lintaro {

// The child program to start.
QString workerProgram();
// Tesseract's system data folder.
QString systemTessdata();
int pageTimeout();
// The traineddata file of a Tesseract code: the system folder first, then the pack's.
QString findTraineddata(const QString& componentFolder, const QString& code);

} // namespace lintaro
