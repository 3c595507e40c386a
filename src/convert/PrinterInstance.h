// Minimal form until the printing subsystem is built: the process-wide print service.
#pragma once

#include <QObject>

#include <memory>

class PrinterManger;

class PrinterInstance final : public QObject {
    Q_OBJECT
public:
    // Made once on first use; lives to the end of the run.
    static PrinterInstance* instance();

    PrinterManger* printerManager() const { return m_manager; }

private:
    PrinterInstance();
    PrinterManger* m_manager;
};
