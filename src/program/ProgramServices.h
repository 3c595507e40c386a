#pragma once

// Installs what the layers below ask of the ones above: Framework's services (engine base,
// request layer, account, task queue, cloud drive, OCR panel, tips' look) and the document
// controllers' services. Once per program, before
// Framework::init; main() calls it, and so does a test that starts the framework without it.
// Repeated calls do nothing. GUI thread.
void installProgramServices();
