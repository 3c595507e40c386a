#pragma once

class QThreadPool;

// The pool for the program's own work off the GUI thread: conversions, OCR, password checks,
// hashing, listings. Qt's global pool is where the raster paint engine splits large fills and
// waits for them on the GUI thread, so a long job there held every such paint until it ended.
// Any thread; the pool lives as long as the application object.
QThreadPool* backgroundPool();
