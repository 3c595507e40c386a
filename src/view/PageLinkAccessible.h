#pragma once

#include "engine/PageText.h"

#include <QAccessibleInterface>
#include <QPointer>

class PageItem;

// A link of a page for assistive technology: named by the words it covers, described by where
// it goes ("Page 12" or its URI); a link into the document goes there by its action, a link that
// leaves it is only read. Owned by its page's PageAccessible; GUI thread only.
class PageLinkAccessible final : public QAccessibleInterface,
                                 public QAccessibleHyperlinkInterface,
                                 public QAccessibleActionInterface {
public:
    PageLinkAccessible(PageItem* page, const PageTextLink& link, const QString& words);

    bool isValid() const override;
    QObject* object() const override { return nullptr; }
    QWindow* window() const override;
    QAccessibleInterface* parent() const override;
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text type) const override;
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override;
    QAccessible::Role role() const override { return QAccessible::Link; }
    QAccessible::State state() const override;
    void* interface_cast(QAccessible::InterfaceType type) override;

    QString anchor() const override { return m_words; }
    QString anchorTarget() const override;
    int startIndex() const override { return m_link.start; }
    int endIndex() const override { return m_link.end; }

    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;
    QStringList keyBindingsForAction(const QString&) const override { return {}; }

private:
    QPointer<PageItem> m_page;
    PageTextLink m_link;
    QString m_words;
};
