// Minimal form of the text-selection bar until annotations are built.
#include "annot/SelectFloatBar.h"

#include "annot/ReadModeManager.h"
#include "app/PDFClientConfig.h"
#include "app/appConfig.h"
#include "view/DocumentView.h"

#include <QApplication>
#include <QClipboard>
#include <QHBoxLayout>
#include <QPixmap>
#include <QToolButton>

namespace {

QIcon colourIcon(const QColor& colour)
{
    QPixmap pixmap(16, 16);
    pixmap.fill(colour.isValid() ? colour : QColor(Qt::transparent));
    return QIcon(pixmap);
}

} // namespace

SelectFloatBar::SelectFloatBar(QWidget* parent, QSharedPointer<DocBusinessController> controller, DocumentView* view)
    : QWidget(parent), m_controller(std::move(controller)), m_view(view)
{
    setObjectName(QStringLiteral("selectFloatBar"));
    setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(6, 4, 6, 4);
    layout->setSpacing(4);
    auto* copy = new QToolButton(this);
    copy->setText(tr("Copy"));
    connect(copy, &QToolButton::clicked, this, &SelectFloatBar::copySelectedText);
    layout->addWidget(copy);
    const QStringList names{tr("Highlight"), tr("Underline"), tr("Strikethrough"), tr("Squiggly")};
    for (const QString& name : names) {
        auto* button = new QToolButton(this);
        button->setToolTip(name);
        layout->addWidget(button);
        m_markupButtons.append(button);
    }
    hide();
}

SelectFloatBar::~SelectFloatBar() = default;

void SelectFloatBar::updateMarkupColors()
{
    const PreferParam prefs = PDFClientConfig::instance()->preferences->preferParam();
    if (!m_markupColors)
        m_markupColors = QSharedPointer<QMap<int, QColor>>::create();
    m_markupColors->insert(1, prefs.Highlight.Color);
    m_markupColors->insert(2, prefs.UnderLine.Color);
    m_markupColors->insert(3, prefs.strikethrough.Color);
    m_markupColors->insert(4, prefs.Tilde.Color);
    for (int i = 0; i < m_markupButtons.size(); ++i)
        m_markupButtons.at(i)->setIcon(colourIcon(m_markupColors->value(i + 1)));
}

void SelectFloatBar::copySelectedText()
{
    const auto* mode = m_view ? qobject_cast<ReadModeManager*>(m_view->currentModeObject()) : nullptr;
    if (mode && !mode->selectedText().isEmpty())
        QApplication::clipboard()->setText(mode->selectedText());
    hide();
}
