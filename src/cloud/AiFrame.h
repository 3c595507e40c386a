// Minimal form until the AI assistant is built: the panel page that starts an analysis.
#pragma once

#include <QWidget>

class AiFrame final : public QWidget {
    Q_OBJECT
public:
    explicit AiFrame(QWidget* parent = nullptr) : QWidget(parent) {}

    // How often the assistant was started on the tab's document.
    int startCount() const { return m_starts; }

public slots:
    void slotStartAi() { ++m_starts; }

private:
    int m_starts = 0;
};
