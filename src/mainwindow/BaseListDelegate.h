#pragma once

#include "cloud/RenameCloudFileStruct.h"
#include "engine/CloudFilePropInfo.h"

#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>

class QLineEdit;
class QListView;

// Paints the rows of the start page's file lists in list and icon mode, turns presses and
// hovers on a row's pin, star and option icons into signals, and edits a file name in place.
// It changes no data: every action leaves as a signal. GUI thread only.
class BaseListDelegate : public QStyledItemDelegate {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(BaseListDelegate)

public:
    // Bits of the list view's "hideCloumn" property.
    enum HiddenColumn { SizeColumn = 1, DateColumn = 2 };

    struct ListRects {
        QRect mainIcon, cover, name, pin, star, locationIcon, location, date, size, option;
    };
    struct IconRects {
        QRect pin, star, option, thumbnail, name, date;
    };

    // `showCreated`: the date shown is the created time (cloud page), else the opened time.
    explicit BaseListDelegate(bool showCreated, QObject* parent = nullptr);

    void setListView(QListView* view);
    // Opens a row as a double click does: a folder is entered, a file opened.
    void openRow(const QModelIndex& index);

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;

    // Row geometry for a row rectangle and the "hideCloumn" bits.
    static ListRects listRects(const QRect& row, int hiddenColumns);
    static IconRects iconRects(const QRect& card);
    // The folder a row lies in, as the location column shows it.
    static QString locationText(const CloudFilePropInfo& info);
    // The file name without its extension (the whole name when it has no ".").
    static QString baseName(const QString& fileName);
    // The rows that drew themselves highlighted last, shared by every list of the process.
    static QList<int> highlightedRows();
    static QString forbiddenCharactersTip();

signals:
    void refreshItem(int row);
    void renameItem(RenameCloudFileStruct modifyStruct);
    void intoSubDir(CloudFilePropInfo dirInfo);
    void openFile(CloudFilePropInfo cloudFileInfo);
    void topItem(CloudFilePropInfo cloudFileInfo);
    void starItem(CloudFilePropInfo cloudFileInfo);
    void optionItem(CloudFilePropInfo cloudFileInfo, QPoint point, QModelIndex index);

public slots:
    // Removes forbidden characters while the user types and says why.
    void onEditorTextChanged(const QString& text);

protected:
    void paintListItem(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index,
                       const CloudFilePropInfo& info) const;
    void paintIconItem(QPainter* painter, const QStyleOptionViewItem& option, const CloudFilePropInfo& info) const;

private:
    enum StatePixmap {
        StarTrue, StarTrueHover, StarTruePressed,
        Top, TopHover, TopPressed,
        StarFalse, StarFalseHover, StarFalsePressed,
        Option, OptionHover, OptionPressed,
        StatePixmapCount
    };
    struct IconHits {
        QRect pin, star, option;
    };

    bool iconMode() const;
    int hiddenColumns() const;
    bool cursorInside(const QRect& rect) const;
    IconHits hitRects(const QRect& row) const;
    // The normal, hover or pressed image of an icon whose first image is `first`.
    const QPixmap& statePixmap(int first, bool hovered, bool pressed, bool rowHovered) const;
    void paintIcons(QPainter* painter, const IconHits& rects, const CloudFilePropInfo& info, bool rowHovered,
                    bool rowActive) const;
    void paintMainPicture(QPainter* painter, const QRect& iconRect, const QRect& coverRect,
                          const CloudFilePropInfo& info) const;
    QString dateText(const CloudFilePropInfo& info) const;
    void onPointerMove(const QPoint& pos, const QRect& row, const CloudFilePropInfo& info);
    void showTip(const QRect& rect, const QString& text) const;

    QListView* m_listView = nullptr;
    QPixmap m_pixmaps[StatePixmapCount];
    bool m_starHovered = false;
    bool m_starPressed = false;
    bool m_pinHovered = false;
    bool m_pinPressed = false;
    bool m_optionHovered = false;
    bool m_optionPressed = false;
    bool m_showCreated = false;
};
