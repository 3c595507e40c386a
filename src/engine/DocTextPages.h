#pragma once

#include "engine/DocTaskParams.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QRectF>
#include <QSharedPointer>

#include <atomic>

class DocBusinessController;
class IPage;
class ITextPage;

// The engine text pages one document has loaded, by page index, and the text-selection tasks
// that use and extend them. Owns the text pages: each goes back to the engine when its entry
// is dropped, under the engine mutex. GUI thread; a selection task works on a copy of the map.
class DocTextPages final : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DocTextPages)

public:
    explicit DocTextPages(DocBusinessController& controller);
    ~DocTextPages() override;

    QMap<int, ITextPage*> textPages() const { return m_textPages; }
    // Parses the page as the view shows it (without a view, the document's own) and loads its
    // text page; replaces the entry's earlier text page.
    void loadTextPage(int pageIndex);
    // Loads again the listed pages that had a text page.
    void reloadParsedPages(const QList<int>& pageIndexes);
    // The page is being replaced: its text page goes and is never used again.
    void removeParsedPage(int pageIndex);
    // Drops and loads again the listed pages' text pages.
    void refreshParsedPages(const QList<int>& pageIndexes);
    // Every text page goes (the document closes; the caller holds the engine mutex).
    void releaseAll();

    // Selection: the task's answer reaches the read or comment mode through this part's
    // signals, unless it was forgotten, its pages were replaced or text pages released meanwhile.
    void selectText(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash, SelectionParam param, int nflag);
    // Forgets the answers of selection tasks already submitted.
    void forgetSelections() { m_selectionTaskIds.clear(); }

    // Pages whose text must be read again after a change: the edit mode, when current, takes the
    // list; otherwise their text pages are refreshed.
    void onNeedParsePages(QList<int> pageIndexs);

signals:
    // A selection's answer: to the read mode (and its hover of characters) or the comment mode.
    void ToSelectFinishedToRead(DocSelectRspParam param);
    void ToShowCharsItemHover(DocSelectRspParam param);
    void ToSelectFinishedToAnnot(DocSelectRspParam param);

private:
    void releaseTextPage(ITextPage* textPage);
    void onSelectTaskFinished(const DocSelectRspParam& answer);
    bool selectAnswerWanted(const DocSelectRspParam& answer);
    void takeTextPages(const DocSelectRspParam& answer);

    DocBusinessController& m_controller;
    QMap<int, ITextPage*> m_textPages;
    QList<TaskId> m_selectionTaskIds;
    // Grows whenever a text page of the map is released (under the engine mutex), so a selection
    // task can tell its copy of the map is stale.
    QSharedPointer<std::atomic<int>> m_textGeneration = QSharedPointer<std::atomic<int>>::create(0);
};
