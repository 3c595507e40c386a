/*
 * Shows one file as a small chip: an icon, the file's name above its size and page count, and a
 * close button. setFilePath has to come before setPageCount, which reads the size through the
 * stored QFileInfo. The full name stays in m_name while the label gets a shortened copy, made
 * again on each resize.
 */
#include "doctab/FileLabel.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLocale>
#include <QPixmap>
#include <QPushButton>
#include <QVBoxLayout>

// Holds plain pointers only: the widgets become children of the frame and Qt deletes them with it.
struct FileLabel::Ui {
    QHBoxLayout* horizontalLayout = nullptr;
    QLabel* icon = nullptr;
    QVBoxLayout* verticalLayout = nullptr;
    QLabel* name = nullptr;
    QLabel* sizePage = nullptr;
    QPushButton* close = nullptr;

    void setupUi(QFrame* frame);
};

void FileLabel::Ui::setupUi(QFrame* frame)
{
    // An object name already set on the frame is kept.
    if (frame->objectName().isEmpty())
        frame->setObjectName(QStringLiteral("FileLabel"));
    frame->resize(275, 56);
    frame->setMaximumHeight(56);
    frame->setWindowTitle(FileLabel::tr("Frame"));
    horizontalLayout = new QHBoxLayout(frame);
    horizontalLayout->setObjectName(QStringLiteral("horizontalLayout"));
    horizontalLayout->setSpacing(8);
    horizontalLayout->setContentsMargins(12, 7, 12, 7);

    icon = new QLabel(frame);
    icon->setObjectName(QStringLiteral("AiFileIcon"));
    icon->setFixedSize(32, 32);
    QFont iconFont = icon->font();
    iconFont.setKerning(false);
    icon->setFont(iconFont);
    horizontalLayout->addWidget(icon);

    verticalLayout = new QVBoxLayout();
    verticalLayout->setObjectName(QStringLiteral("verticalLayout"));
    name = new QLabel(frame);
    name->setObjectName(QStringLiteral("AiFileName"));
    // The elided name fills what the row leaves, never widens the chip.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    verticalLayout->addWidget(name);
    sizePage = new QLabel(frame);
    sizePage->setObjectName(QStringLiteral("AiFileSizePage"));
    QFont sizeFont = sizePage->font();
    sizeFont.setKerning(false);
    sizePage->setFont(sizeFont);
    verticalLayout->addWidget(sizePage);
    horizontalLayout->addLayout(verticalLayout);

    close = new QPushButton(frame);
    close->setObjectName(QStringLiteral("AiFileClose"));
    close->setFixedSize(20, 20);
    close->setAccessibleName(tr("Remove File"));
    horizontalLayout->addWidget(close);
}

FileLabel::FileLabel(QWidget* parent) : QFrame(parent), m_ui(std::make_unique<Ui>())
{
    m_ui->setupUi(this);
    m_ui->icon->setPixmap(QPixmap(QStringLiteral(":/img/ai/pdfIcon.svg")));
    // Fits the picture to the label's fixed 32 by 32 pixels.
    m_ui->icon->setScaledContents(true);
}

// Defaulted here, where Ui is a complete type, because the unique_ptr needs that to delete it.
FileLabel::~FileLabel() = default;

// completeBaseName drops only the last suffix, so "report.v2.pdf" shows as "report.v2". The
// tooltip carries the whole name even when the label is shortened.
void FileLabel::setFilePath(const QString& path)
{
    m_fileInfo = QFileInfo(path);
    m_name = m_fileInfo.completeBaseName();
    m_ui->name->setToolTip(m_name);
    elideName();
}

void FileLabel::elideName()
{
    // Starts from m_name and not from the label's text, so letters cut at a narrow width return
    // when the chip grows.
    m_ui->name->setText(m_ui->name->fontMetrics().elidedText(m_name, Qt::ElideMiddle, m_ui->name->width()));
}

// The chip is built before the panel has its width: the name follows the label's real width.
void FileLabel::resizeEvent(QResizeEvent* event)
{
    QFrame::resizeEvent(event);
    if (!m_name.isEmpty())
        elideName();
}

void FileLabel::setPageCount(int pageCount)
{
    // QFileInfo caches what it has read; without the refresh a file that has changed since would
    // show its old size.
    m_fileInfo.refresh();
    // The traditional format divides by 1024, so 1536 bytes read as 1.50 kB in an English locale.
    const QString size = QLocale().formattedDataSize(m_fileInfo.size(), 2, QLocale::DataSizeTraditionalFormat);
    m_ui->sizePage->setText(size + QStringLiteral(" \u00b7 ") + QString::number(pageCount) + tr("pages"));
}

// A hidden button takes no room in the layout, so the name label widens and resizeEvent can show
// more of the name.
void FileLabel::setCloseButtonHidden(bool hidden)
{
    m_ui->close->setHidden(hidden);
}
