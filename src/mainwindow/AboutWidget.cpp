/*
 * Lays out a fixed 480 x 272 page in code, as one column of fixed-height rows separated by gaps.
 * The constructor works through three helpers: one opens a row, one appends a label to it and one
 * adds vertical space, so their calls must run top to bottom and left to right. The static
 * functions supply the version and date strings, and a click on the link leaves the page as a
 * signal.
 */
#include "mainwindow/AboutWidget.h"

#include "app/Framework.h"
#include "net/RequestResource.h"

#include <QDate>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace {

constexpr int kWebSiteLink = 2;
const char kWebSite[] = "https://www.orvendel.com";
const char kRightsLine[] = "Copyright © 2024 Orvendel Software. All rights reserved.";

// A frame of the given height whose horizontal row starts with a left spacer.
QHBoxLayout* addRow(QVBoxLayout* column, QWidget* parent, const char* name, int height, int leftSpace)
{
    auto* frame = new QFrame(parent);
    frame->setObjectName(QString::fromLatin1(name));
    frame->setFixedHeight(height);
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(0);
    row->addSpacerItem(new QSpacerItem(leftSpace, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    column->addWidget(frame);
    return row;
}

// The default width of -1 leaves sizing to the layout; only a positive width is fixed. The label
// is returned so the caller can go on to set its pixmap, text format or link behaviour.
QLabel* addLabel(QHBoxLayout* row, QWidget* parent, const char* name, const QString& text, int width = -1)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    if (width > 0)
        label->setFixedWidth(width);
    row->addWidget(label);
    return label;
}

void addGap(QVBoxLayout* column, int height)
{
    column->addSpacerItem(new QSpacerItem(0, height, QSizePolicy::Minimum, QSizePolicy::Fixed));
}

} // namespace

AboutWidget::AboutWidget(QWidget* parent) : AbsDialogWidget(parent)
{
    setWindowTitle(QStringLiteral("About"));
    setObjectName(QStringLiteral("pageAbout"));
    setFixedSize(480, 272);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto* mainFrame = new QFrame(this);
    mainFrame->setObjectName(QStringLiteral("mainFrame"));
    outer->addWidget(mainFrame);
    outer->addSpacerItem(new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Expanding));
    auto* column = new QVBoxLayout(mainFrame);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    // Gaps and rows from here on add up to 24+32+20+32+16+12+22+12+22 = 192 pixels, so at most 80
    // of the 272 remain for the stretches. New rows must fit in that reserve, because the page
    // cannot grow.
    addGap(column, 24);
    QHBoxLayout* iconRow = addRow(column, mainFrame, "iconFrame", 32, 24);
    QLabel* icon = addLabel(iconRow, mainFrame, "labelIcon", QString());
    icon->setFixedSize(173, 32);
    // Fits the logo inside the 173 x 32 box undistorted; an image of another shape leaves part of
    // the box empty.
    icon->setPixmap(
        QPixmap(QStringLiteral(":/img/aboutLogo.png")).scaled(173, 32, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    iconRow->addStretch();

    addGap(column, 20);
    QHBoxLayout* versionRow = addRow(column, mainFrame, "versionFrame", 32, 26);
    addLabel(versionRow, mainFrame, "labelVersion", QStringLiteral("Version:"), 56);
    m_versionValue =
        addLabel(versionRow, mainFrame, "labelVersionValue", versionText(RequestResource::instance()->isTestEnv()), 70);
    versionRow->addSpacerItem(new QSpacerItem(24, 0, QSizePolicy::Fixed, QSizePolicy::Minimum));
    addLabel(versionRow, mainFrame, "labelReleasedDate", tr("Released Date:"), 96);
    addLabel(versionRow, mainFrame, "labelReleasedDateValue", releaseDateText(), 100);
    versionRow->addStretch();

    addGap(column, 16);
    addGap(column, 12);
    QHBoxLayout* linkRow = addRow(column, mainFrame, "browserFrame", 22, 24);
    linkRow->setAlignment(Qt::AlignLeft);
    const QString site = QString::fromLatin1(kWebSite);
    QLabel* link = addLabel(linkRow, mainFrame, "labelAboutLink",
                            QStringLiteral("<a href=\"%1\" style=\"color: rgba(0, 190, 249, 1); font-size: 13px; "
                                           "font-weight: 400; line-height: 22px; text-align: left;\">%1</a>")
                                .arg(site));
    link->setTextFormat(Qt::RichText);
    // QLabel emits linkActivated only while openExternalLinks is off, its default; turning it on
    // would bypass the signal below.
    link->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // The address shown is only a label: the redirect service decides where the site lives.
    connect(link, &QLabel::linkActivated, this, [this] { emit webLinkRequested(kWebSiteLink); });

    addGap(column, 12);
    QHBoxLayout* rightsRow = addRow(column, mainFrame, "copyrightFrame", 22, 24);
    rightsRow->setAlignment(Qt::AlignLeft);
    addLabel(rightsRow, mainFrame, "labelCopyright", QString::fromUtf8(kRightsLine), 432);
    column->addStretch();
}

QString AboutWidget::versionText(bool testEnvironment)
{
    const QString full = Framework::versionText();
    return testEnvironment ? full : full.left(full.lastIndexOf(QLatin1Char('.')));
}

QString AboutWidget::releaseDateText()
{
    return QDate(2024, 8, 16).toString(QStringLiteral("yyyy-MM-dd"));
}
