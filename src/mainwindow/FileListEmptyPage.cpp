/*
 * Builds the page a file list shows when it has no rows: a centred column of picture, bold line,
 * wrapped text and optional button. The pieces are children of the returned page and go when it is
 * deleted.
 */
#include "mainwindow/FileListEmptyPage.h"

#include "app/GuiUtil.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

QWidget* createFileListEmptyPage(QWidget* parent, const QString& boldText, const QString& normalText,
                                 int normalMinHeight, QPushButton* button)
{
    auto* page = new QWidget(parent);
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addSpacerItem(new QSpacerItem(0, 16, QSizePolicy::Minimum, QSizePolicy::Fixed));
    // This stretch and the one at the end take the spare height between them, which keeps the
    // content near the middle.
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* picture = new QLabel(page);
    picture->setObjectName(QStringLiteral("emptyFileLabel"));
    picture->setFixedSize(128, 128);
    layout->addWidget(picture, 0, Qt::AlignHCenter);

    auto* texts = new QFrame(page);
    auto* textLayout = new QVBoxLayout(texts);
    textLayout->setContentsMargins(0, 0, 0, 0);
    textLayout->setSpacing(4);
    auto* bold = new QLabel(boldText, texts);
    bold->setObjectName(QStringLiteral("tipsBoldLabel"));
    QFont boldFont = QApplication::font();
    boldFont.setWeight(QFont::Medium);
    bold->setFont(boldFont);
    bold->setAlignment(Qt::AlignHCenter);
    auto* normal = new QLabel(normalText, texts);
    normal->setObjectName(QStringLiteral("tipsNormalLabel"));
    normal->setWordWrap(true);
    normal->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The text is measured at the same 480 width the label gets, so a long translation still fits:
    // a minimum of 40 and a measured 60 give 60.
    normal->setMinimumSize(480, qMax(normalMinHeight, GuiUtil::textHeight(normalText, normal->font(), 480)));
    textLayout->addWidget(bold, 0, Qt::AlignHCenter);
    textLayout->addWidget(normal, 0, Qt::AlignHCenter);
    layout->addWidget(texts);
    // The layout makes the button a child of the page, whatever parent it had.
    if (button)
        layout->addWidget(button, 0, Qt::AlignHCenter);
    layout->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    return page;
}
