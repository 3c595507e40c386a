#pragma once

#include <QObject>
#include <QPointer>
#include <QSharedPointer>

class DocBusinessController;
class PrinterManger;
class PrinterOption;

// The process-wide print service: owns the print thread, makes one print dialog per print
// command and binds the printing document to both.
class PrinterInstance final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(PrinterInstance)

public:
    // Made once on first use, from any thread; lives to the end of the run.
    static QSharedPointer<PrinterInstance> instance();
    // Lets the document controllers' print commands reach the dialog and the print thread.
    static void installPrintService();

    QSharedPointer<PrinterManger> printerManager() const { return m_manager; }
    QSharedPointer<PrinterOption> createPrinterOption();
    void bindDocument(const QPointer<DocBusinessController>& document, const QSharedPointer<PrinterOption>& dialog);

private:
    PrinterInstance();
    // Shows a failed job's message once, on the GUI thread.
    void showFailure(const QString& text);

    QSharedPointer<PrinterManger> m_manager;
};
