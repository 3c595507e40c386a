/*
 * Holds a font and a colour while the user edits them, beside the values they started from, so the
 * caller can ask what was chosen and whether it differs.
 */
#pragma once

#include "widgets/AbsDialogWidget.h"

#include <QColor>
#include <QFont>

class PopupColorMenu;
class QComboBox;
class QFrame;
class QPushButton;

// Font style and colour of a bookmark, chosen for the properties action of the bookmark panel.
class BookmarkPropDialog final : public AbsDialogWidget {
    Q_OBJECT

public:
    BookmarkPropDialog(const QFont& font, const QColor& color, QWidget* parent = nullptr);

    QFont selectedFont() const { return m_font; }
    QColor selectedColor() const { return m_color; }
    // Compares values, not clicks: going from weight 400 to Bold and back to Regular reports no
    // change.
    bool isFontChanged() const { return m_font != m_initialFont; }
    bool isColorChanged() const { return m_color != m_initialColor; }

    QComboBox* fontSelect() const { return m_fontSelect; }
    QPushButton* colorButton() const { return m_colorButton; }
    QFrame* colorFrame() const { return m_frame; }
    PopupColorMenu* colorMenu() const { return m_colorMenu; }

public slots:
    void OnButtonClicked(int btnid);
    void slotColorClicked(QColor color);
    void slotCurrentIndexChanged(int index);

protected:
    bool eventFilter(QObject* obj, QEvent* event) override;

private:
    void setupUi();
    void retranslateUi();
    void setButtonColor(const QColor& color);

    // Set by the constructor and then kept as the reference for both changed checks.
    QFont m_initialFont;
    QColor m_initialColor;
    QFont m_font;
    QColor m_color;
    QComboBox* m_fontSelect = nullptr;
    QFrame* m_frame = nullptr;
    QPushButton* m_colorButton = nullptr;
    PopupColorMenu* m_colorMenu = nullptr;
    // The class keyword declares QLabel in place, so it needs no forward declaration above.
    class QLabel* m_label = nullptr;
};
