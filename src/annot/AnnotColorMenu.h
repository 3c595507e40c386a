#pragma once

#include <QColor>
#include <QMenu>

class PopupColorMenu;
class QButtonGroup;
class QPushButton;
class QWidgetAction;

// The drop-down of a text-markup kind's colour: seven preset buttons and an eighth that opens
// the full colour pop-up. Every choice is reported with ToColorChange (kind, colour).
class AnnotColorMenu final : public QMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(AnnotColorMenu)

public:
    AnnotColorMenu(QWidget* parent, int type);

    // Preset of button id 1..7; an invalid colour for any other id.
    static QColor presetColor(int buttonId);

    // For the float bars, which show no current choice.
    void setButtonsUncheckable();
    void hideColorPopup();
    void setAnnotType(int type);
    int annotType() const { return m_type; }

    QButtonGroup* buttonGroup();
    PopupColorMenu* colorPopup();

signals:
    void ToColorChange(int type, QColor color);

public slots:
    void onColorChange(int buttonId);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ensureUi();
    void onCustomColor(const QColor& color);
    void markCurrentColor();

    int m_type = 0;
    bool m_chosen = false; // a colour was chosen in this menu: its swatch stays checked
    QWidgetAction* m_action = nullptr;
    QWidget* m_panel = nullptr;
    QButtonGroup* m_group = nullptr;
    PopupColorMenu* m_popup = nullptr;
};
