#pragma once

#include "app/NotifyMessage.h"
#include "engine/PageText.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPair>
#include <QSet>

class DocumentView;

// The pages' text as assistive technology and the caret read it: read on the task worker one
// page at a time, when somebody asks for that page, and kept for the pages asked last. A page's
// text goes when the document's pages change or an edit changes the document. Owned by its view;
// GUI thread only.
class DocumentViewText final : public QObject, public NotifyMessage {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocumentViewText)
public:
    static constexpr int kKeptPages = 48;

    explicit DocumentViewText(DocumentView& view);
    ~DocumentViewText() override;

    // The page's text if it has been read for the page as it stands, else null; then it is asked
    // for, and textReady follows.
    PageTextPtr text(int pageIndex);
    // The same without asking.
    PageTextPtr readText(int pageIndex) const;
    void request(int pageIndex);
    // The page's label once its text has been read for the pages as they stand (kept when the
    // text goes), else a null text.
    QString label(int pageIndex) const;
    void forgetAll();

    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

signals:
    void textReady(int pageIndex);

private:
    void onTextRead(int pageIndex, int generation, const PageTextPtr& text);
    int generation() const;

    DocumentView& m_view;
    QHash<int, PageTextPtr> m_texts;
    QList<int> m_order; // most recently read last
    QSet<int> m_asked;
    // Per page: the page generation it was read at and the label.
    QHash<int, QPair<int, QString>> m_labels;
    // Grows with every forgetAll: an answer asked for before it is dropped.
    int m_epoch = 0;
};
