#pragma once

// Minimal form of the read mode until the annotation subsystem is built: it keeps the text
// selection the selection tasks answer, so pages can paint it.

#include "engine/DocTaskParams.h"
#include "view/PDFModeBase.h"

#include "ravelith/IPage.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>

class ReadModeManager : public PDFModeBase {
    Q_OBJECT
public:
    explicit ReadModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~ReadModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool isActive() const { return m_active; }
    // Selected character rectangles by page index, in page-item coordinates.
    QHash<int, QList<QRectF>> selectedCharRects() const { return m_selectedCharRects; }
    QList<int> selectedPageIndexes() const { return m_selectedPageIndexes; }
    QString selectedText() const;
    void clearSelection();

    // The annotation hover tip, null when none is shown.
    QWidget* annotHoverTip() const { return m_hoverTip; }
    void hideAnnotHoverTip();

signals:
    void toSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash);

public slots:
    void onSynchronizeData(QHash<int, IPage*> pageHash, QHash<int, QRectF> itemViewHash);
    void onSelectFinished(DocSelectRspParam param);
    void onShowCharsHover(DocSelectRspParam param);

protected:
    bool m_active = false;
    QHash<int, IPage*> m_pageHash;
    QHash<int, QRectF> m_itemViewHash;
    QHash<int, QList<QRectF>> m_selectedCharRects;
    QList<int> m_selectedPageIndexes;
    QMap<int, QString> m_selectedText;
    QPointer<QWidget> m_hoverTip;
};
