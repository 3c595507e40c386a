#pragma once

#include <QObject>

#include <functional>

class QWidget;

// What the user cannot see yet is made after the first page is on screen (without a document to
// open, after the window's first frame): such work waits here for the end of the start and then
// runs one piece per turn of the event loop, so input and painting go between the pieces.
// Outside a start (windows and tabs opened later, tests) a piece runs on the next turn. GUI
// thread only.
namespace StartupPhase {

// The program starts; with `expectPage` a document opens with it and the start lasts until a
// page of it has been painted. However it goes, the start ends a few seconds after this.
void begin(bool expectPage);
// Watches the window for its first frames; the start ends after the first one when no page is
// expected, else after the frame that showed a page. While the page is on its way, the first
// frame waits for it (pageReady), `firstFrameWaitMs` at most.
void watchWindow(QWidget* window, int firstFrameWaitMs = 50);
// The first page's image is ready to paint: the window's first frame, waiting for it, goes now.
void pageReady();
// A page image was painted into the page view.
void pagePainted();
// Ends the start now (its pieces still go one per turn).
void end();
bool isRunning();
// The start runs, or pieces of its work still wait for their turn.
bool hasWaitingWork();
// Runs `job` after the start, once, unless `context` is gone by then.
void later(QObject* context, std::function<void()> job);
// Runs `job` on the event loop's next turn, after the input, paints and timers already due,
// unless `context` is gone by then. A queued call posted while posted events are handled runs in
// the same pass: pieces chained that way add up to one stall.
void nextTurn(QObject* context, std::function<void()> job);

} // namespace StartupPhase
