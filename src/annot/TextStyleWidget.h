/*
 * Declares a text box's style panel and the record its frame values travel in. A change by the
 * user raises a signal without arguments, and the listener reads the new values through
 * textProperty() or frameStyle(); the two setters load values without raising those signals. Most
 * private slots are bound by name to controls made in the constructor, so slot names and object
 * names must change together.
 */
#pragma once

#include "app/TextProperty.h"

#include <QColor>
#include <QSharedPointer>
#include <QWidget>

class ColorSettingButton;
class QButtonGroup;
class QComboBox;
class QPushButton;
class QSlider;
class QSpinBox;
class QStackedWidget;
class QToolButton;
namespace ovd {
struct TextBoxData;
}

// The frame values of a text box as the style page exchanges them.
struct TextBoxFrameStyle {
    // The panel's spin box allows 0 to 99.
    int width = 1;
    int opacity = 100; // percent
    QColor borderColor = Qt::red;
    QColor backColor = Qt::transparent;
};

// The panel under a text box: a Style page for the frame and a Font page for the characters.
// It keeps no annotation state; the item loads values into it and reads them back when told.
class TextStyleWidget final : public QWidget {
    Q_OBJECT
public:
    explicit TextStyleWidget(QWidget* parent = nullptr);
    ~TextStyleWidget() override;

    TextProperty textProperty() const;
    // An empty face or a size of 0 or less leaves that control as it is; the rest is overwritten.
    void setTextProperty(const TextProperty& property);
    TextBoxFrameStyle frameStyle() const;
    // A null record changes nothing.
    void setFrameStyle(const QSharedPointer<ovd::TextBoxData>& record);

signals:
    void toTextFontSizeChange();
    void toTextFontChange();
    void toTextColorChange();
    void toTextBoldChange();
    void toTextItalicChange();
    void toTextUnderlineChange();
    void toTextStrikeoutChange();
    void toTextSuperScriptChange();
    void toTextSubScriptChange();
    void toTextAlignChange();
    void toBorderWidthChanged();
    void toBorderStyleChanged();
    void toBorderColorChanged();
    void toBackColorChanged();
    void toOpacityChanged();

private slots:
    void on_TbStyleBtn_clicked();
    void on_TbFontBtn_clicked();
    void on_opacitySlider_valueChanged(int value);
    void on_opacitySpin_valueChanged(int value);
    void on_frameWidthSpin_valueChanged(int value);
    void on_fontfam_currentTextChanged(const QString& text);
    void on_fontsize_currentTextChanged(const QString& text);
    void on_textcolor_clicked();
    void on_bold_clicked();
    void on_italic_clicked();
    void on_underline_clicked();
    void on_strike_clicked();
    void on_superscript_clicked();
    void on_subscript_clicked();
    void on_leftjustify_clicked();
    void on_centeralign_clicked();
    void on_rightjustify_clicked();
    void on_aligntext_clicked();

protected:
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void alignClicked(QToolButton* button);
    // Shows the colour pop-up for the button and sends the given signal after a colour is chosen.
    void openColorMenu(ColorSettingButton* button, void (TextStyleWidget::*signal)());

    // The widgets below belong to Qt's parent chain, which deletes them with the panel.
    QPushButton* m_styleTab;
    QPushButton* m_fontTab;
    QButtonGroup* m_tabs;
    // Page 0 is Style, page 1 is Font.
    QStackedWidget* m_stack;
    QSpinBox* m_frameWidth;
    QToolButton* m_lineStyle;
    ColorSettingButton* m_backColor;
    ColorSettingButton* m_frameColor;
    QSlider* m_opacitySlider;
    QSpinBox* m_opacitySpin;
    QComboBox* m_fontFamily;
    QComboBox* m_fontSize;
    QToolButton* m_sizeUp;
    QToolButton* m_sizeDown;
    ColorSettingButton* m_textColor;
    QToolButton* m_bold;
    QToolButton* m_italic;
    QToolButton* m_underline;
    QToolButton* m_strike;
    QToolButton* m_superscript;
    QToolButton* m_subscript;
    // The index is the alignment number in TextProperty, 0 to 3; a click leaves one checked.
    QToolButton* m_align[4];
};
