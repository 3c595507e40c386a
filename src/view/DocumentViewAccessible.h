#pragma once

#include <QAccessibleWidget>

class DocumentView;

// The page view for assistive technology: a document named "Pages" whose children are its pages
// (PageAccessible, made when first asked for), then its own widgets. The caret's page holds the
// focus while caret navigation is on.
class DocumentViewAccessible final : public QAccessibleWidget {
public:
    explicit DocumentViewAccessible(QWidget* widget);

    QString text(QAccessible::Text type) const override;
    int childCount() const override;
    QAccessibleInterface* child(int index) const override;
    int indexOfChild(const QAccessibleInterface* child) const override;
    QAccessibleInterface* childAt(int x, int y) const override;
    QAccessibleInterface* focusChild() const override;

    // Installs the factory of the page view's and its pages' accessible objects, once.
    static void install();

private:
    DocumentView* view() const;
};
