// Minimal form of the quick-conversion strip until conversion is built.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;

// The strip over the page view's top-right corner. It has no commands until conversion is
// built; it reports the pointer entering and leaving so the view can re-anchor it.
class ConvertTool final : public QWidget {
    Q_OBJECT
public:
    ConvertTool(QSharedPointer<DocBusinessController> controller, QWidget* parent = nullptr);
    ~ConvertTool() override;

signals:
    void enterTool();
    void leaveTool();

protected:
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QSharedPointer<DocBusinessController> m_controller;
};
