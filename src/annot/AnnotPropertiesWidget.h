#pragma once

#include "engine/AnnotData.h"
#include "widgets/AbsDialogWidget.h"

#include <QPushButton>

class PopupColorMenu;
class QCheckBox;
class QLabel;
class QLineEdit;
class QSlider;
class QSpinBox;
class QStackedWidget;

// The dialog's colour swatch with its colour pop-up.
class PaintBtn final : public QPushButton {
    Q_OBJECT
public:
    PaintBtn(QWidget* parent, const QColor& overlay, const QColor& fill);
    void setColor(const QColor& colour);
    QColor color() const { return m_fill; }
    void enableTransparent();
    PopupColorMenu* colorMenu() const { return m_menu; }
    // As a choice in the pop-up: a valid colour is taken and announced.
    void choose(const QColor& colour);

signals:
    void ToColorChange(QColor colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor m_overlay;
    QColor m_fill;
    PopupColorMenu* m_menu;
};

// Appearance and general properties of one annotation. It edits a copy of the record; the
// caller takes the changes over with applyTo after Apply, so Cancel leaves the annotation as it was.
class AnnotPropertiesWidget final : public AbsDialogWidget {
    Q_OBJECT
public:
    explicit AnnotPropertiesWidget(QWidget* parent = nullptr);

    void setAnnotData(const QSharedPointer<ovd::AnnotData>& record);
    QSharedPointer<ovd::AnnotData> annotData() const { return m_record; }
    int changeFlags() const { return m_changes; }
    void clearChangeFlags() { m_changes = 0; }
    // Writes the edited properties named by the change set into `target`.
    void applyTo(const QSharedPointer<ovd::AnnotData>& target) const;
    void saveDefaults();

    QCheckBox* defaultCheckBox() const { return m_default; }
    QStackedWidget* pages() const { return m_pages; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    void setOpacityPair(QSlider* slider, QSpinBox* spin, double opacity);
    void onOpacity(int value, QSlider* slider, QSpinBox* spin);

    QSharedPointer<ovd::AnnotData> m_record;
    int m_changes = 0;
    QStackedWidget* m_pages;
    QWidget* m_colorRow;
    PaintBtn* m_color;
    QSlider* m_slider;
    QSpinBox* m_spin;
    QSpinBox* m_thick;
    PaintBtn* m_lineColor;
    QLabel* m_fillLabel;
    PaintBtn* m_fillColor;
    QSlider* m_lineSlider;
    QSpinBox* m_lineSpin;
    QLineEdit* m_author;
    QLineEdit* m_subject;
    QLabel* m_created;
    QLabel* m_modified;
    QCheckBox* m_default;
    QPushButton* m_appearance;
};
