#pragma once

#include <QList>
#include <QPointer>

#include <memory>

class DocBusinessController;

// The print dialog and the print thread, installed by the conversion library (which sits above
// this one). Without an installation the print commands show nothing.
class PrintService {
public:
    virtual ~PrintService() = default;

    enum class Range { Default, CurrentPage, Pages };
    // Shows the print dialog for the document, preset to `range` (`pages`: 0-based indexes; for
    // CurrentPage the page that entry stands for, the view's current page when empty), and
    // queues the job it fills when the user prints. GUI thread; returns when the dialog closed.
    virtual void runPrintDialog(const QPointer<DocBusinessController>& document, Range range,
                                const QList<int>& pages) = 0;

    // Null while nothing is installed.
    static PrintService* instance();
    static void install(std::unique_ptr<PrintService> service);
};
