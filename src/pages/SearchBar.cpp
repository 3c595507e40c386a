#include "pages/SearchBar.h"

#include "app/SignalCenter.h"
#include "engine/DocBusinessController.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SearchBar::SearchBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("SearchBar"));
    m_edit = new QLineEdit(this);
    m_edit->setObjectName(QStringLiteral("searchEdit"));
    m_edit->setPlaceholderText(tr("Search"));
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("closeBtn"));
    close->setFixedSize(24, 24);
    auto* row = new QHBoxLayout;
    row->addWidget(m_edit);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 20);
    layout->addLayout(row);
    layout->addStretch();
    connect(close, &QPushButton::clicked, this, &SearchBar::onClose);
}

void SearchBar::onClose()
{
    emit m_controller->signalCenter()->searchBarHide();
}
