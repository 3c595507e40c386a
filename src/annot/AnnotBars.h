#pragma once

#include "engine/AnnotData.h"
#include "widgets/ViewFloatingWidget.h"

#include <QIcon>
#include <QPushButton>
#include <QSharedPointer>

class AnnotColorMenu;
class AnnotModeManager;
class DocBusinessController;

// The white rounded panel of the floating bars.
void styleBarPanel(QWidget* panel);
QIcon copyIcon();

// The colour button of the annotation bar: a disc of the annotation's colour.
class MenuColorButton final : public QPushButton {
    Q_OBJECT
public:
    explicit MenuColorButton(QWidget* parent = nullptr);
    void setColor(const QColor& colour);
    QColor color() const { return m_fill; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_overlay{0, 0, 0, 38};
    QColor m_fill{253, 250, 61};
};

// The bar at the pointer over a selected annotation: colour, copy, note, delete.
class AnnotFloatBar final : public ViewFloatingWidget {
    Q_OBJECT
public:
    AnnotFloatBar(DocBusinessController* controller, AnnotModeManager* mode, QWidget* parent);

    void setAnnotData(const QSharedPointer<ovd::AnnotData>& record);
    QSharedPointer<ovd::AnnotData> annotData() const { return m_record; }
    AnnotColorMenu* colorMenu() const { return m_colorMenu; }
    // Recolours the annotation as a choice in the colour menu does.
    void chooseColor(const QColor& colour);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    DocBusinessController* m_controller;
    QSharedPointer<ovd::AnnotData> m_record;
    AnnotModeManager* m_mode;
    AnnotColorMenu* m_colorMenu;
    MenuColorButton* m_colorButton;
};
