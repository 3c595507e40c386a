/*
 * Builds a fixed-size dialog with a line of text above a thin bar and moves the bar by timer, so
 * it shows activity, not measured progress. The bar rests at 0 until start() runs the timer;
 * step() then advances it, and setValue() sets it directly at any time. The timer, label and bar
 * are children of the dialog and go with it.
 */
#include "edit/EditImageProgress.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSpacerItem>
#include <QTimer>
#include <QVBoxLayout>

EditImageProgress::EditImageProgress(QWidget* parent)
    : AbsDialogWidget(parent),
      m_text(new QLabel(this)),
      m_bar(new QProgressBar(this)),
      m_layout(new QVBoxLayout),
      m_textRow(new QHBoxLayout),
      m_barRow(new QHBoxLayout),
      m_timer(new QTimer(this))
{
    setFixedSize(480, 118);
    setWindowTitle(tr("Progress"));
    m_layout->setContentsMargins(24, 42, 0, 0);
    m_layout->setSpacing(12);
    m_textRow->setContentsMargins(0, 0, 0, 0);
    m_text->setObjectName(QStringLiteral("EditImageDialogText"));
    m_text->setText(tr("Opening Image File as Orvendel PDF"));
    m_textRow->addWidget(m_text);
    m_textRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_barRow->setContentsMargins(0, 0, 0, 0);
    m_bar->setObjectName(QStringLiteral("EditImageDialogTextProgress"));
    m_bar->setTextVisible(false);
    m_bar->setFixedSize(432, 6);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_barRow->addWidget(m_bar);
    m_barRow->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    m_layout->addLayout(m_textRow);
    m_layout->addLayout(m_barRow);
    m_layout->addStretch();
    setLayout(m_layout);
}

EditImageProgress::~EditImageProgress() = default;

void EditImageProgress::start()
{
    m_bar->setValue(0);
    connect(m_timer, &QTimer::timeout, this, &EditImageProgress::step);
    m_timer->start(400);
}

void EditImageProgress::step()
{
    const int v = m_bar->value();
    // The test reads the value before the increase: at 80 the bar goes on to 81, and at 81 the
    // timer stops while this last step still makes it 82, about 33 seconds after the start.
    if (v > 80)
        m_timer->stop();
    m_bar->setValue(v + 1);
}

void EditImageProgress::setValue(int value)
{
    if (value >= 0 && value <= 100)
        m_bar->setValue(value);
}

int EditImageProgress::value() const
{
    return m_bar->value();
}
