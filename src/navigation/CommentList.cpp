#include "navigation/CommentList.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

CommentList::CommentList(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QWidget(parent), m_controller(controller)
{
    setObjectName(QStringLiteral("CommentList"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 16, 20, 0);
    auto* header = new QHBoxLayout();
    auto* title = new QLabel(tr("Comments"), this);
    QFont bold = title->font();
    bold.setWeight(QFont::Bold);
    title->setFont(bold);
    auto* close = new QPushButton(this);
    close->setObjectName(QStringLiteral("hideCommentBtn"));
    close->setFixedSize(16, 16);
    close->setIcon(QIcon(QStringLiteral(":/img/thumbnail/thumbnailClose.png")));
    close->setFlat(true);
    header->addWidget(title);
    header->addStretch();
    header->addWidget(close);
    layout->addLayout(header);
    layout->addStretch();
    connect(close, &QPushButton::clicked, this, &CommentList::toHideNaviView);
}
