#pragma once

#include "../view/ViewFixtures.h"
#include "ControllerFixture.h"
#include "PdfTools.h"

#include "engine/AnnotData.h"
#include "annot/AnnotModeManager.h"
#include "annot/ReadModeManager.h"
#include "app/Framework.h"
#include "view/PageItem.h"

#include "ravelith/IPage.h"

#include <QApplication>
#include <QMouseEvent>
#include <QMutexLocker>
#include <QUndoStack>

namespace annottest {

using namespace viewtest;

// Two Letter pages of large text, one known line per block.
inline QByteArray textPages()
{
    TestPdf pdf;
    pdf.addPage().addText(72, 700, 28, QStringLiteral("Alpha bravo charlie")).addText(72, 600, 28, QStringLiteral("Delta echo foxtrot"));
    pdf.addPage().addText(72, 700, 28, QStringLiteral("Golf hotel india")).addText(72, 600, 28, QStringLiteral("Juliet kilo lima"));
    return pdf.build();
}

// A PDF point of a page in the view's viewport.
inline QPoint viewportPoint(DocumentView* view, int page, const QPointF& pdf)
{
    PageItem* item = view->pageItemAt(page);
    const QRectF box = item->boundingRect();
    const QSizeF size = view->pageSize(page);
    Q_UNUSED(size)
    IPage* engine = view->enginePage(page);
    const double sx = box.width() / engine->width();
    const double sy = box.height() / engine->height();
    const QPointF onItem(pdf.x() * sx, (engine->height() - pdf.y()) * sy);
    return view->mapFromScene(item->mapToScene(onItem));
}

// Quick clicks at one viewport spot as the window delivers them to a widget: each press and
// release carries the time the user clicked (100 ms apart) and the second press comes as a
// double-click event alone, so a slow machine handling them late still sees one gesture. False
// when the mode never finds a character under the pointer.
inline bool clickTimes(DocumentView* view, ReadModeManager* read, const QPoint& at, int times)
{
    QWidget* viewport = view->viewport();
    QTest::mouseMove(viewport, at + QPoint(0, 30));
    QTest::mouseMove(viewport, at);
    if (!QTest::qWaitFor([read] { return read->charUnderPointer() >= 0; }, 10000))
        return false;
    static ulong clock = 1'000'000;
    clock += 10'000;
    const QPointF local(at);
    const QPointF global(viewport->mapToGlobal(at));
    auto send = [&](QEvent::Type type, Qt::MouseButtons buttons) {
        QMouseEvent event(type, local, local, global, Qt::LeftButton, buttons, Qt::NoModifier);
        event.setTimestamp(clock);
        QApplication::sendEvent(viewport, &event);
    };
    for (int i = 0; i < times; ++i) {
        send(i == 1 ? QEvent::MouseButtonDblClick : QEvent::MouseButtonPress, Qt::LeftButton);
        clock += 40;
        send(QEvent::MouseButtonRelease, Qt::NoButton);
        clock += 60;
    }
    return true;
}

// Drags from one PDF point to another through the viewport as a user does; true once the mode
// reports a selection.
inline bool dragSelect(DocumentView* view, ReadModeManager* mode, int fromPage, const QPointF& from, int toPage,
                       const QPointF& to)
{
    QWidget* viewport = view->viewport();
    const QPoint start = viewportPoint(view, fromPage, from);
    // A move to where the pointer already is sends nothing: arrive from elsewhere.
    QTest::mouseMove(viewport, start + QPoint(0, 40));
    QTest::mouseMove(viewport, start);
    if (!QTest::qWaitFor([mode] { return mode->charUnderPointer() >= 0; }, 10000))
        return false;
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, start);
    const QPoint end = viewportPoint(view, toPage, to);
    QTest::mouseMove(viewport, (start + end) / 2);
    QTest::mouseMove(viewport, end);
    const bool selected = QTest::qWaitFor(
        [mode, toPage] { return mode->selectedCharRects().contains(toPage) && !mode->selectedText().isEmpty(); },
        10000);
    // Let the last move's answer arrive before the release commits the selection.
    if (!QTest::qWaitFor([mode] { return !mode->selectRequestPending(); }, 5000))
        qWarning("a select answer did not come");
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, end);
    return selected;
}

inline AnnotModeManager* commentMode(const OpenTab& open)
{
    return qobject_cast<AnnotModeManager*>(open.view()->modeObject(ModeType::Comment));
}

inline ReadModeManager* readMode(const OpenTab& open)
{
    return qobject_cast<ReadModeManager*>(open.view()->modeObject(ModeType::Read));
}

// Saves the tab's document under a new name; true when the save reported success.
inline bool saveAs(const OpenTab& open, const QString& target)
{
    QSignalSpy finished(&open.controller()->saveRoute(), &DocSaveRoute::saveFileFinish);
    if (open.controller()->saveRoute().saveAs(QString(), target, SaveAsFollowUp::None) <= 0)
        return false;
    if (!QTest::qWaitFor([&finished] { return !finished.isEmpty(); }, 15000))
        return false;
    return finished.first().first().value<DocSaveRspParam>().result == 1 && QFile::exists(target);
}

// Every annotation of a page of a saved file read back as records, in the page's order.
inline QList<QSharedPointer<ovd::AnnotData>> recordsOf(DocBusinessController* controller,
                                                        int page, const QRectF& pageRect)
{
    QList<QSharedPointer<ovd::AnnotData>> records;
    QMutexLocker locker(&Framework::instance()->engineMutex());
    IPage* engine = controller->enginePage(page);
    IAnnotManager* annots = engine ? engine->annotManager() : nullptr;
    for (int i = 0; annots && i < annots->count(); ++i) {
        if (const auto record = annotDataFromEngine(annots->annot(i)->handle(), engine, pageRect, page))
            records.append(record);
    }
    return records;
}

// True when some pixel of the image area has a colour within `tolerance` of `colour`.
inline bool hasColourIn(const QImage& image, const QRect& area, const QColor& colour, int tolerance = 40)
{
    for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y) {
        for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            if (std::abs(pixel.red() - colour.red()) <= tolerance &&
                std::abs(pixel.green() - colour.green()) <= tolerance &&
                std::abs(pixel.blue() - colour.blue()) <= tolerance)
                return true;
        }
    }
    return false;
}

} // namespace annottest
