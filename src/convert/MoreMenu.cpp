/*
 * Builds a two-entry menu that sends one file to the batch conversion dialog. Both entries end in
 * convertTo(), which differs just by target number and finds the dialog through a replaceable
 * source shared by the whole process.
 */
#include "convert/MoreMenu.h"

#include "app/GuiUtil.h"
#include "convert/BatchConvert.h"
#include "convert/ConvertInstance.h"
#include "widgets/DialogMgr.h"

#include <QIcon>

namespace {

constexpr int kTargetTxt = 11;
constexpr int kTargetRtf = 12;

// A function-local static is built on first use, so setting a source does not depend on the order
// in which static objects are initialised.
MoreMenu::BatchSource& batchSource()
{
    static MoreMenu::BatchSource source;
    return source;
}

} // namespace

void MoreMenu::setBatchSource(BatchSource source)
{
    batchSource() = std::move(source);
}

MoreMenu::MoreMenu(const QString& filePath, QWidget* parent) : QMenu(parent), m_filePath(filePath)
{
    setObjectName(QStringLiteral("MoreMenu"));
    m_rtf = addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/convert/rtf.svg")), tr("To RTF"));
    m_txt = addAction(GuiUtil::icon(QStringLiteral(":/img/ribbonbar/convert/txt.svg")), tr("To Text"));
    connect(m_rtf, &QAction::triggered, this, &MoreMenu::OnToRtf);
    connect(m_txt, &QAction::triggered, this, &MoreMenu::OnToTxt);
}

void MoreMenu::OnToRtf()
{
    convertTo(kTargetRtf);
}

void MoreMenu::OnToTxt()
{
    convertTo(kTargetTxt);
}

void MoreMenu::convertTo(int target)
{
    // An empty std::function tests false, and setting one brings the default dialog back. A null
    // dialog or an empty path ends the call with nothing shown.
    const QSharedPointer<BatchConvert> batch = batchSource() ? batchSource()() : ConvertInstance::instance()->batchDialog();
    if (!batch || m_filePath.isEmpty())
        return;
    // Closed first, so the emptied list keeps the new file; a run the user chose to keep stays
    // as it is and the dialog only comes forward.
    if (batch->isVisible())
        batch->dismiss();
    if (batch->runMode == 2)
        batch->addFile(m_filePath, target);
    DialogMgr::show(batch, DialogMgr::BtnClose, {tr("Convert")});
}
