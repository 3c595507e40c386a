#pragma once

#include <QJsonArray>
#include <QString>
#include <QStringList>
#include <QWidget>

class QListWidget;
class QListWidgetItem;
class QModelIndex;
class QStandardItemModel;
class QTableView;

// The content of the sticker menu: the groups of "stickers.json" on the left, their thumbnails
// three to a row on the right. Thumbnails are drawn once, while the content is built.
class StickerMenuWidget final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StickerMenuWidget)

public:
    explicit StickerMenuWidget(QWidget* parent = nullptr);

    // The unpacked library: "stickers" in the application-data folder.
    static QString libraryFolder();
    // The full path of a sticker, or empty when a name is not a plain file name or the path
    // leads out of the library (through a link, say).
    static QString stickerPath(const QString& library, const QString& group, const QString& file);

    QListWidget* groupList() const { return m_groupList; }
    QTableView* stickerView() const { return m_view; }
    QStandardItemModel* model() const { return m_model; }

signals:
    // A grid cell was clicked (or taken with Return or Space): its sticker's path, empty for a
    // header or an empty cell.
    void ToStickerSelected(QString filepath);

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const QModelIndex& index);
    void setupUi();
    void loadConfig();
    void addGroups(const QJsonArray& groups);
    QStringList groupFiles(const QString& group, const QJsonValue& value) const;
    void addStickerRows(const QStringList& files, const QString& group, int firstRow);
    void onGroupClicked(QListWidgetItem* item);

    QListWidget* m_groupList = nullptr;
    QTableView* m_view = nullptr;
    QStandardItemModel* m_model = nullptr;
    QString m_library;
};
