#pragma once

#include <QLineEdit>

// A line edit that reports every mouse release as a click.
class ClickableLineEdit final : public QLineEdit {
    Q_OBJECT
public:
    explicit ClickableLineEdit(QWidget* parent = nullptr);

signals:
    void clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;
};
