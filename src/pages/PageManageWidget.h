// Minimal form until page management is built: the page-management page, its grid filled when
// the document has been laid out.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class PageManageView;

class PageManageWidget final : public QWidget {
    Q_OBJECT
public:
    PageManageWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    PageManageView* pageManageView() const { return m_view; }

private:
    PageManageView* m_view;
};
