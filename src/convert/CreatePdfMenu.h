// Minimal form until the conversion subsystem is built: the Create-PDF object, which counts the
// times its create-from-file action ran.
#pragma once

#include <QObject>

class QWidget;

class CreatePdfMenu final : public QObject {
    Q_OBJECT
public:
    explicit CreatePdfMenu(QWidget* parent = nullptr);

    int createCount() const { return m_creates; }

public slots:
    // Picks a Word, Excel, PowerPoint or image file and runs the create-PDF job.
    void onCreateFromFile() { ++m_creates; }

private:
    int m_creates = 0;
};
