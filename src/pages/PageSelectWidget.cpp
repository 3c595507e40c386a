#include "pages/PageSelectWidget.h"

#include "engine/DocBusinessController.h"
#include "engine/PDFDocument.h"

PageSelectWidget::PageSelectWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent)
    : QMenu(parent), m_controller(controller)
{
    addAction(tr("All Pages"), this, [this] { selectWhere([](int) { return true; }); });
    // Odd and even as the user counts pages, from 1.
    addAction(tr("Odd Pages"), this, [this] { selectWhere([](int index) { return index % 2 == 0; }); });
    addAction(tr("Even Pages"), this, [this] { selectWhere([](int index) { return index % 2 == 1; }); });
}

void PageSelectWidget::selectWhere(bool (*keep)(int pageIndex))
{
    const PDFDocument* document = m_controller ? m_controller->document() : nullptr;
    QList<int> pages;
    for (int index = 0; document && index < document->pageCount(); ++index) {
        if (keep(index))
            pages.append(index);
    }
    emit pageSelectFinished(pages);
}
