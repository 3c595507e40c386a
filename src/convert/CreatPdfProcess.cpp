/*
 * Shows the progress of one Create PDF run and closes itself when the run ends. From construction
 * on it listens to the conversion controller that ConvertInstance hands out, whose status either
 * moves the bar or ends the run. On success it asks for the new PDF to be opened before closing.
 * m_finished records the end, and CreatePdfMenu reads it after the dialog closes to tell a
 * finished run from a cancelled one.
 */
#include "convert/CreatPdfProcess.h"

#include "convert/ConvertBusinessController.h"
#include "convert/ConvertInstance.h"

#include "app/GaDealer.h"
#include "widgets/DialogMgr.h"
#include "widgets/WidgetSignalsManager.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QSpacerItem>
#include <QVBoxLayout>

CreatPdfProcess::CreatPdfProcess(const QString& outputPath, QWidget* parent)
    : AbsDialogWidget(parent), m_outputPath(outputPath)
{
    setObjectName(QStringLiteral("CreatPdfProcess"));
    setFixedSize(480, 114);
    QPalette palette = this->palette();
    palette.setColor(QPalette::All, QPalette::Window, Qt::white);
    setPalette(palette);
    setAutoFillBackground(true);
    setWindowTitle(QStringLiteral("PDF Creating"));

    auto* column = new QVBoxLayout(this);
    column->setObjectName(QStringLiteral("verticalLayout"));
    column->setSpacing(15);
    column->setContentsMargins(24, 24, 24, 47);
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->setSpacing(0);
    auto* label = new QLabel(tr("Processing:"), this);
    label->setObjectName(QStringLiteral("processLabel"));
    label->setFixedHeight(22);
    m_value = new QLabel(QStringLiteral("0%"), this);
    m_value->setObjectName(QStringLiteral("processValue"));
    m_value->setFixedHeight(22);
    row->addWidget(label);
    row->addWidget(m_value);
    row->addItem(new QSpacerItem(40, 20, QSizePolicy::Expanding, QSizePolicy::Minimum));
    column->addLayout(row);
    m_bar = new QProgressBar(this);
    m_bar->setObjectName(QStringLiteral("CreatPdfProgressBar"));
    // The dialog's 480 less the two side margins of 24.
    m_bar->setFixedSize(432, 8);
    m_bar->setRange(0, 100);
    m_bar->setValue(0);
    m_bar->setTextVisible(false);
    column->addWidget(m_bar);

    connect(ConvertInstance::instance()->controller(), &ConvertBusinessController::signalProcessUpdate, this,
            &CreatPdfProcess::OnCreateProcessUpdate);
    connect(this, &AbsDialogWidget::SigButtonClicked, this, &CreatPdfProcess::OnButtonClicked);
}

void CreatPdfProcess::OnCreateProcessUpdate(const Convert::Status& status)
{
    // Updates that arrive after the end are dropped, so the PDF is opened only once.
    if (m_finished)
        return;
    switch (status.state) {
    case 1:
        // Progress is a fraction: 0.4567 puts the bar at 45 and the label, with four significant
        // digits, at "45.67%...".
        m_bar->setValue(int(status.progress * 100));
        // Paints at once instead of waiting for the event loop.
        m_bar->repaint();
        m_value->setText(QString::number(status.progress * 100, 'g', 4) + QStringLiteral("%..."));
        break;
    case 0: {
        // Set before closing: the dialog closes with BtnClose here as well, which createFromFile
        // would otherwise take for a cancel.
        m_finished = true;
        const auto ga = GaDealer::instance();
        QStringList context = ga->openContext();
        // Assigning to context[0] needs an existing entry; any further entries are kept.
        if (context.isEmpty())
            context.append(QString());
        context[0] = QStringLiteral("FromCreate");
        ga->setOpenContext(context);
        WidgetSignalsManager::instance()->sendWidget(QString(), QStringLiteral("openFile"), m_outputPath);
        DialogMgr::close(dialogId(), DialogMgr::BtnClose);
        break;
    }
    // Failure closes without a message, since CreatePdfMenu reports the job's result.
    case 2:
        m_finished = true;
        DialogMgr::close(dialogId(), DialogMgr::BtnClose);
        break;
    default:
        break;
    }
}

void CreatPdfProcess::OnButtonClicked(int btnid)
{
    Q_UNUSED(btnid)
    DialogMgr::close(dialogId(), DialogMgr::BtnClose);
}
