// Minimal form until the AI assistant is built: the panel page that starts an analysis.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;

class AiFrame final : public QWidget {
    Q_OBJECT
public:
    explicit AiFrame(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr)
        : QWidget(parent), m_controller(controller)
    {
        resize(320, 587);
    }

    // How often the assistant was started on the tab's document.
    int startCount() const { return m_starts; }

signals:
    // Asks the right-hand panel to hide.
    void closeView();

public slots:
    void slotStartAi() { ++m_starts; }

private:
    QSharedPointer<DocBusinessController> m_controller;
    int m_starts = 0;
};
