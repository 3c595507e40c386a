/*
 * Lets the user pick one of four font styles and a colour, starting from the values passed in. The
 * constructor builds the widgets, fills in their texts, shows the initial choice and only then
 * connects the signals. From then on the combo box and the colour menu write into m_font and
 * m_color, which the caller reads back through the getters; no bookmark is changed here.
 */
#include "navigation/BookmarkPropDialog.h"

#include "widgets/PopupColorMenu.h"

#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

BookmarkPropDialog::BookmarkPropDialog(const QFont& font, const QColor& color, QWidget* parent)
    : AbsDialogWidget(parent), m_initialFont(font), m_initialColor(color), m_font(font), m_color(color)
{
    setupUi();
    retranslateUi();
    // Replaces the title set by retranslateUi, so it has to follow that call.
    setWindowTitle(tr("Bookmarks Properties"));
    // Weights above 500 count as bold, so 600 selects Bold and 500 Regular; an oblique font counts
    // as italic. The resulting index must match the cases in slotCurrentIndexChanged.
    const bool bold = font.weight() > 500;
    const bool slanted = font.style() != QFont::StyleNormal;
    m_fontSelect->setCurrentIndex(bold && slanted ? 3 : (slanted ? 2 : (bold ? 1 : 0)));
    m_colorMenu = new PopupColorMenu(this);
    m_colorButton->setMenu(m_colorMenu);
    setButtonColor(color);
    m_frame->installEventFilter(this);
    connect(m_colorMenu, &PopupColorMenu::colorChange, this, &BookmarkPropDialog::slotColorClicked);
    // Connected after setCurrentIndex: a live slot would rewrite a weight of 600 as QFont::Bold,
    // and isFontChanged would report a change the user did not make.
    connect(m_fontSelect, &QComboBox::currentIndexChanged, this, &BookmarkPropDialog::slotCurrentIndexChanged);
}

void BookmarkPropDialog::setupUi()
{
    if (objectName().isEmpty())
        setObjectName(QStringLiteral("BookmarkPropDialog"));
    setFixedSize(480, 114);
    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout_2"));
    column->setContentsMargins(24, 24, 24, 20);
    m_label = new QLabel(this);
    m_label->setObjectName(QStringLiteral("label_3"));
    m_label->setFixedHeight(20);
    column->addWidget(m_label);
    auto* row = new QHBoxLayout();
    row->setObjectName(QStringLiteral("horizontalLayout"));
    m_fontSelect = new QComboBox(this);
    m_fontSelect->setObjectName(QStringLiteral("fontSelect"));
    m_fontSelect->setFixedSize(392, 32);
    // Four empty entries make the slots that retranslateUi fills by index, since setItemText adds
    // none.
    m_fontSelect->addItems({QString(), QString(), QString(), QString()});
    row->addWidget(m_fontSelect);
    m_frame = new QFrame(this);
    m_frame->setObjectName(QStringLiteral("BookmarkPropDialogFrame"));
    m_frame->setFixedSize(32, 32);
    m_frame->setFrameShape(QFrame::StyledPanel);
    m_frame->setFrameShadow(QFrame::Raised);
    auto* inner = new QHBoxLayout(m_frame);
    inner->setObjectName(QStringLiteral("horizontalLayout_2"));
    inner->setContentsMargins(0, 0, 0, 0);
    m_colorButton = new QPushButton(m_frame);
    m_colorButton->setObjectName(QStringLiteral("colorButton"));
    m_colorButton->setFixedSize(20, 20);
    inner->addWidget(m_colorButton);
    row->addWidget(m_frame);
    column->addLayout(row);
}

void BookmarkPropDialog::retranslateUi()
{
    setWindowTitle(tr("Dialog"));
    m_label->setText(tr("Appearance"));
    m_fontSelect->setItemText(0, tr("Regular"));
    m_fontSelect->setItemText(1, tr("Bold"));
    m_fontSelect->setItemText(2, tr("Italic"));
    m_fontSelect->setItemText(3, tr("Bold Italic"));
}

// Paints the button only; m_color is set by slotColorClicked. The style selector depends on the
// object name given in setupUi, and the colour's name carries no alpha.
void BookmarkPropDialog::setButtonColor(const QColor& color)
{
    m_colorButton->setStyleSheet(QStringLiteral("QPushButton#colorButton{background-color: %1;border-radius: 4px;"
                                                "border: none}QPushButton#colorButton::menu-indicator{width: 0px;}")
                                     .arg(color.name()));
}

void BookmarkPropDialog::OnButtonClicked(int /*btnid*/) {}

void BookmarkPropDialog::slotColorClicked(QColor color)
{
    setButtonColor(color);
    m_color = color;
}

// Touches weight and slant only, so family and size stay as passed in. An index of -1 falls to the
// default and leaves the font alone.
void BookmarkPropDialog::slotCurrentIndexChanged(int index)
{
    switch (index) {
    case 0:
        m_font.setWeight(QFont::Normal);
        m_font.setItalic(false);
        break;
    case 1:
        m_font.setWeight(QFont::Bold);
        m_font.setItalic(false);
        break;
    case 2:
        m_font.setItalic(true);
        m_font.setWeight(QFont::Normal);
        break;
    case 3:
        m_font.setWeight(QFont::Bold);
        m_font.setItalic(true);
        break;
    default:
        break;
    }
}

bool BookmarkPropDialog::eventFilter(QObject* obj, QEvent* event)
{
    // The frame is 32 pixels square and the button 20, so presses on the rim reach the frame and
    // open the same menu below the button. Returning true ends the event here.
    if (obj == m_frame && event->type() == QEvent::MouseButtonPress) {
        m_colorMenu->popup(m_colorButton->mapToGlobal(QPoint(0, m_colorButton->height())));
        return true;
    }
    return AbsDialogWidget::eventFilter(obj, event);
}
