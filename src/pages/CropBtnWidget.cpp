/*
 * Shows the two buttons of crop mode and turns the crop rectangles drawn over pages into crop
 * boxes in the PDF. Crop Setting opens the dialog for the page last given by setPageItem; Apply
 * runs applyCrop, which crops the view's listed pages, or just that page when the list is empty.
 * cropPageItem does the work for one page under the engine lock and leaves notices and layout to
 * applyCrop, which does the layout once per batch. One undo command collects the old state of the
 * pages.
 */
#include "pages/CropBtnWidget.h"

#include "app/Framework.h"
#include "app/GaDealer.h"
#include "app/NotifyMsg.h"
#include "app/SignalCenter.h"
#include "dunmoor/DocumentLayout.h"
#include "dunmoor/RenderManager.h"
#include "dunmoor/RenderUtil.h"
#include "engine/DocBusinessController.h"
#include "engine/EngineLock.h"
#include "engine/PDFDocument.h"
#include "engine/PDFPage.h"
#include "pages/CropPage.h"
#include "pages/CropUndoCommand.h"
#include "pages/SelectAjustDlg.h"
#include "ravelith/IDocument.h"
#include "ravelith/IPage.h"
#include "view/DocumentView.h"
#include "view/PageItem.h"

#include <QGraphicsDropShadowEffect>
#include <QGuiApplication>
#include <QMutexLocker>
#include <QScreen>
#include <QToolButton>
#include <QUndoStack>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

QToolButton* makeButton(const QString& name, const QString& text, const QString& tip, QWidget* parent)
{
    auto* button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setToolTip(tip);
    button->setFixedSize(112, 30);
    button->setIconSize(QSize(20, 20));
    button->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // A graphics effect can serve one widget only, so each button gets its own, which the button
    // owns and deletes.
    auto* shadow = new QGraphicsDropShadowEffect(button);
    shadow->setOffset(0, 3);
    shadow->setColor(QColor(0, 0, 0, 30));
    shadow->setBlurRadius(12);
    button->setGraphicsEffect(shadow);
    return button;
}

} // namespace

CropBtnWidget::CropBtnWidget(DocumentView* view) : QWidget(view), m_view(view)
{
    setObjectName(QStringLiteral("CropBtnWidget"));
    // Must match the contents: 112 + 2 x 10 = 132 wide, and 30 + 8 + 30 + 2 x 10 = 88 high.
    setFixedSize(132, 88);
    setWindowFlags(windowFlags() | Qt::FramelessWindowHint);
    setAttribute(Qt::WA_TranslucentBackground);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->setSpacing(8);
    m_settingButton = makeButton(QStringLiteral("cropSetting"), tr("Crop Setting"),
                                 tr("Manually adjust the cropping area."), this);
    m_settingButton->setCheckable(true);
    m_applyButton = makeButton(QStringLiteral("applyBtn"), tr("Apply"), tr("Perform cropping and exit."), this);
    layout->addWidget(m_settingButton);
    layout->addWidget(m_applyButton);
    // The dialog is a child of the view, not of this panel, so hiding the panel does not hide it;
    // hideEvent closes it instead.
    m_settingDialog = new SelectAjustDlg(view);
    m_settingDialog->hide();

    if (view && view->controller()) {
        if (const QSharedPointer<SignalCenter> hub = view->controller()->signalCenter())
            connect(this, &CropBtnWidget::sigCropFinish, hub.data(), &SignalCenter::cropFinish);
    }
    // setChecked emits toggled but not clicked, so unchecking the button here does not run the
    // handler below and close the dialog again.
    connect(m_settingDialog, &SelectAjustDlg::toClose, this, [this] {
        if (m_settingButton->isChecked())
            m_settingButton->setChecked(false);
    });
    connect(m_settingButton, &QToolButton::clicked, this, [this](bool checked) {
        if (checked) {
            // The page is handed over at each opening, because the panel may have been given
            // another page since the last one.
            m_settingDialog->setPageItem(m_pageItem);
            m_settingDialog->initPageRange();
            placeSettingDialog();
        } else {
            m_settingDialog->close();
        }
    });
    connect(m_applyButton, &QToolButton::pressed, this, &CropBtnWidget::applyCrop);
}

CropBtnWidget::~CropBtnWidget() = default;

void CropBtnWidget::hideEvent(QHideEvent* event)
{
    m_settingDialog->close();
    QWidget::hideEvent(event);
}

void CropBtnWidget::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
}

// Prefers the place 5 pixels right of the button. The first screen whose right or bottom edge the
// dialog would cross from there decides the correction, and the loop ends with it.
void CropBtnWidget::placeSettingDialog()
{
    QWidget* b = m_settingButton;
    QWidget* d = m_settingDialog;
    const QPoint q = b->mapToGlobal(QPoint(b->width() + 5, 0));
    const int x = q.x();
    const int y = q.y();
    double X = x;
    double Y = y;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect g = screen->availableGeometry();
        bool adjusted = false;
        // Example with g.right() = 1919, a button 112 wide and x = 1817: a dialog 200 wide fits
        // below the button, as 1817 - 112 + 200 = 1905, so X = 1705. One 300 wide would reach
        // 2005, so X = 1817 - 300 + 20 = 1537.
        if (d->width() + X > g.right()) {
            if (x - b->width() + d->width() <= g.right())
                X = x - b->width();
            else if (X > g.right())
                X = g.right() - d->width();
            else
                X = x - d->width() + 20;
            adjusted = true;
            Y = y + b->height();
        }
        // Y may already have been moved below the button. Where even the place under the button is
        // too narrow, the dialog goes above it (y = 800 and a height of 300 give 500); otherwise
        // it is aligned with the screen's bottom edge.
        if (d->height() + Y > g.bottom()) {
            Y = x - b->width() + d->width() > g.right() ? y - d->height() : g.bottom() - d->height();
            break;
        }
        if (adjusted)
            break;
    }
    d->move(int(std::lround(X)), int(std::lround(Y)));
    d->show();
}

void CropBtnWidget::applyCrop()
{
    if (!m_pageItem || !m_view || !m_view->controller())
        return;
    // push takes ownership and calls the command's redo() at once, before any page is cropped. The
    // pages are recorded afterwards, as cropPageItem fills the same command.
    auto* command = new CropUndoCommand(m_view);
    m_view->controller()->undoStack()->push(command);
    QList<PageItem*>& list = m_view->pages()->cropPageItems();
    // One notice for every cropped page: each notice lays out the whole document again.
    QList<int> cropped;
    if (!list.isEmpty()) {
        // The loop runs on a copy, so a change to the view's list during a crop cannot upset the
        // iteration.
        const QList<PageItem*> pages = list;
        for (PageItem* item : pages) {
            if (cropPageItem(command, item))
                cropped.append(item->pageIndex());
        }
        // The panel's own page need not be in the list, so its frame is reset separately.
        m_pageItem->resetCropItem();
        if (!cropped.isEmpty())
            m_view->notices()->sendNotify(cropped, ovd::CropBoxesChanged, false, ovd::NotifyMsg::After);
    } else {
        const int index = m_pageItem->pageIndex();
        if (cropPageItem(command, m_pageItem))
            m_view->notices()->sendNotify({index}, ovd::CropBoxesChanged, false, ovd::NotifyMsg::After);
        m_view->notices()->sendNotify({index}, ovd::PageReloaded, false, ovd::NotifyMsg::After);
    }
    m_view->layout()->calcLayout(true); // the pages take their cropped sizes
    m_view->pages()->cropPageItems().clear();
    emit sigCropFinish();
}

// Returns false, leaving the crop box alone, for a null item, a missing or null rectangle, or a
// page the engine cannot supply. Needs a valid view and controller, which applyCrop checks first.
bool CropBtnWidget::cropPageItem(CropUndoCommand* command, PageItem* item)
{
    if (const auto dealer = GaDealer::instance())
        dealer->sendEvent(QStringLiteral("CropPage"), QStringLiteral("Success"), QString(), false);
    if (!item)
        return false;
    CropPage* frame = item->cropItem();
    if (!frame || frame->cropRect().isNull()) {
        item->resetCropItem();
        return false;
    }
    const QSharedPointer<DocBusinessController> controller = m_view->controller();
    const int index = item->pageIndex();
    const QRectF rect = frame->cropRect();
    // Moved to the origin so that the margins below are measured in the same page coordinates as
    // the frame's rectangle.
    const QRectF page(QPointF(0, 0), frame->pageRect().size());
    {
        // The lock covers the engine calls only; its scope ends before the page item and the
        // caches are updated. The organizer has to be released on each way out of this block.
        EngineLock lock;
        PDFDocument* document = controller->document();
        IDocument* engine = document ? document->engineDocument() : nullptr;
        IPageOrganizer* organizer = engine ? engine->pageOrganizer() : nullptr;
        IPage* ip = controller->enginePage(index);
        if (!organizer || !ip) {
            if (organizer)
                organizer->release();
            return false;
        }
        // Taken before anything changes, since the item is resized and its frame reset further
        // down.
        if (command)
            command->undoList().append({item->cropInfo()});
        PDSDK_FloatBox media;
        PDSDK_FloatBox box;
        ip->mediaBox(media);
        // A page without a crop box, or with one of no width or height, is cropped from its media
        // box.
        if (!ip->cropBox(box) || box.right - box.left == 0 || box.top - box.bottom == 0)
            box = media;
        const double s = 1.0 / RenderUtil::winDpiScale();
        const double mL = std::abs(rect.left() - page.left());
        const double mT = std::abs(rect.top() - page.top());
        const double mR = std::abs(page.right() - rect.right());
        const double mB = std::abs(page.bottom() - rect.bottom());
        // Margins of the displayed page, turned back into the unrotated page's edges.
        double inLeft = mL, inRight = mR, inTop = mT, inBottom = mB;
        // rotation() counts clockwise quarter turns. At 1 the page's own left edge is displayed on
        // top, so the displayed top margin becomes inLeft and the displayed right margin becomes
        // inTop.
        switch (ip->rotation() & 3) {
        case 1:
            inLeft = mT, inRight = mB, inTop = mR, inBottom = mL;
            break;
        case 2:
            inLeft = mR, inRight = mL, inTop = mB, inBottom = mT;
            break;
        case 3:
            inLeft = mB, inRight = mT, inTop = mL, inBottom = mR;
            break;
        default:
            break;
        }
        // Page coordinates grow upwards, so the top margin is subtracted and the bottom one added.
        // With a display scale of 2, a box from 0 to 600 across and margins of 20 left and 40
        // right give left = 10 and right = 580.
        PDSDK_FloatBox cropped;
        cropped.left = float(box.left + inLeft * s);
        cropped.right = float(box.right - inRight * s);
        cropped.top = float(box.top - inTop * s);
        cropped.bottom = float(box.bottom + inBottom * s);
        // Negative origins are legal; only the media box bounds what can be shown.
        cropped.left = std::max(cropped.left, std::min(media.left, media.right));
        // Taking min and max of the media edges keeps the bounds right even if the box holds them
        // in reverse order.
        cropped.bottom = std::max(cropped.bottom, std::min(media.bottom, media.top));
        cropped.right = std::min(cropped.right, std::max(media.left, media.right));
        cropped.top = std::min(cropped.top, std::max(media.bottom, media.top));
        // Records the box in force before the crop, which is the media box when the page had no
        // usable crop box.
        if (command)
            command->recordCropBox(index, box);
        ip->setCropBox(cropped);
        // Parsed again by the next render on the worker, not here: 500 pages parsed and their
        // text read on this thread held the window for seconds.
        organizer->release();
    }
    // The rectangle is already in display units, so its size becomes the new page size without the
    // scale applied to the crop box.
    frame->setPageRect(QRectF(0, 0, rect.width(), rect.height()));
    item->resizePage(rect.width(), rect.height());
    item->update();
    if (PDFPage* wrapper = controller->page(index))
        wrapper->setViewSize(rect.width(), rect.height());
    // The text page read under the old box is dropped; the worker reads it again when a
    // selection or a search needs it.
    controller->text().removeParsedPage(index);
    if (const QSharedPointer<RenderManager> manager = m_view->renderManager())
        manager->clearReaderCache(index);
    // Comes last because the frame is still used above.
    item->resetCropItem();
    return true;
}
