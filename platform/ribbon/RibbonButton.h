#pragma once

#include <QFont>
#include <QList>
#include <QStaticText>
#include <QToolButton>

namespace Qtitan {

// The button the kit shows for an action: a big button (icon over one or two lines of text), a
// small one (icon, with text beside it or not) or a split button whose lower or right part opens
// its menu. It paints itself, so the ribbon looks the same under any application style.
class RibbonButton final : public QToolButton {
    Q_OBJECT
public:
    explicit RibbonButton(QWidget* parent = nullptr);

    void setLargeIconSize(int size);
    int largeIconSize() const { return m_largeIcon; }
    // Big buttons may break their text onto two lines.
    void setWordWrap(bool wrap);
    bool wordWrap() const { return m_wordWrap; }
    // A decoration shows its icon in full colour even while disabled and takes no clicks.
    void setDecoration(bool decoration);
    bool isDecoration() const { return m_decoration; }

    // Whether a press at the point opens the menu instead of triggering the action.
    bool isMenuArea(const QPoint& pos) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // Return and Enter trigger (or open the menu of a button that only opens one), Alt+Down and
    // F4 open the menu of a split button, the arrows move to the neighbouring command.
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    void moveFocusToNeighbour(bool forward);
    bool isBig() const { return toolButtonStyle() == Qt::ToolButtonTextUnderIcon; }
    bool hasMenuArrow() const;
    QStringList textLines() const;
    QString plainText() const;
    void paintBig(QPainter& painter, bool hovered);
    void paintSmall(QPainter& painter, bool hovered);

    // A big button's lines of text, measured and laid out once for its text, font and wrap: every
    // paint of the ribbon would otherwise shape each label several times over.
    struct BigText {
        QString text;
        QFont font;
        bool wrap = false;
        int lineHeight = 0;
        QList<int> widths;
        QList<QStaticText> lines;
    };
    const BigText& bigText() const;
    mutable BigText m_bigText;

    int m_largeIcon = 32;
    bool m_wordWrap = true;
    bool m_decoration = false;
    bool m_hovered = false;
};

} // namespace Qtitan
