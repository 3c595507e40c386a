/*
 * Places one page on one sheet and leaves the result in the shared print job. Each step of layout
 * builds on the one before: the sizes are set in points or pixels, the page is turned if needed,
 * then scaled, then positioned. At the end pageRect carries the page's size, and the corner of
 * paperRect is where the page starts on the sheet.
 */
#include "convert/SinglePageScale.h"

#include "app/PrintRequest.h"

#include <QDebug>
#include <QPrinter>

#include <cmath>

namespace {

// A point is 1/72 inch, so 595 points at 600 dpi become 595 * 600 / 72, about 4958 pixels.
QSizeF toPixels(const QSizeF& points, int dpiX, int dpiY)
{
    return {points.width() * dpiX / 72.0, points.height() * dpiY / 72.0};
}

} // namespace

int SinglePageScale::layout()
{
    if (!m_job || !m_job->printer)
        return 0;
    PrintRequest& job = *m_job;
    // Whole points, as the paper tables give them: A4 is 595 x 842.
    QSizeF paper = paperPoints();
    QSizeF page = currentPagePoints(paper);
    if (job.preview) {
        job.paperRect = QRectF(QPointF(0, 0), paper);
        job.pageRect = QRectF(QPointF(0, 0), page);
    } else {
        job.paperRect = QRectF(QPointF(0, 0), toPixels(paper, job.dpiX, job.dpiY));
        job.pageRect = QRectF(QPointF(0, 0), toPixels(page, job.dpiX, job.dpiY));
    }
    qDebug() << "initial pageRect & paperRect" << job.pageRect << job.paperRect;

    // Turning comes before fitting: an 842 x 595 page on 595 x 842 paper becomes 595 x 842 and
    // then fits at factor 1 instead of about 0.71.
    if (job.autoRotate && isNeedRotate(job.pageRect.size(), job.paperRect.size())) {
        job.rotation = 3;
        const double width = job.pageRect.width();
        job.pageRect.setWidth(job.pageRect.height());
        job.pageRect.setHeight(std::trunc(width));
    }
    page = job.pageRect.size();
    paper = job.paperRect.size();

    // Mode 0 fits the page to the paper and mode 2 applies the custom factor; any other value
    // keeps the actual size.
    if (job.scaleMode == 0) {
        const QSizeF fitted = fitSize(page, paper);
        qDebug() << "fit" << job.pageRect.size() << fitted << fitted.width() / job.pageRect.width();
        page = fitted;
    } else if (job.scaleMode == 2) {
        page *= job.customScale;
    }
    qDebug() << "PageSize scaled:" << page << paper;

    if (job.autoCenter) {
        job.pageRect.setSize(page);
        job.paperRect = centerRect(page, paper);
        qDebug() << "auto center:" << job.pageRect << job.paperRect;
    } else {
        job.pageRect.setSize(page);
        job.paperRect.setSize(paper);
        qDebug() << "not auto center:" << job.pageRect << job.paperRect;
    }
    qDebug() << "scaled pageRect & paperRect" << job.pageRect << job.paperRect;
    return 0;
}

bool SinglePageScale::isNeedRotate(const QSizeF& page, const QSizeF& paper)
{
    const bool rotate = page.width() <= page.height() ? paper.height() < paper.width() : paper.width() < paper.height();
    qInfo() << "isNeedRotate" << int(rotate);
    return rotate;
}

QSizeF SinglePageScale::fitSize(const QSizeF& size, const QSizeF& box)
{
    // The side that fills more of its box sets the factor: for 300 x 400 in 600 x 600, 0.5 is
    // below 0.67, so the height decides and the result is 450 x 600.
    const double factor = size.width() / box.width() > size.height() / box.height() ? box.width() / size.width()
                                                                                     : box.height() / size.height();
    return size * factor;
}

QRectF SinglePageScale::centerRect(const QSizeF& size, const QSizeF& box)
{
    return {(box.width() - size.width()) * 0.5, (box.height() - size.height()) * 0.5, box.width(), box.height()};
}
