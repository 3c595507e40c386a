#pragma once

#include <QMenu>
#include <QStringList>

// The sticker picker of the comment ribbon: a small set of the program's own pictures, written
// once into the application-data folder, so a sticker's picture file outlives the menu.
class StickerMenu final : public QMenu {
    Q_OBJECT
public:
    explicit StickerMenu(QWidget* parent = nullptr);

    // The picture files the menu offers, in menu order.
    QStringList stickerFiles() const { return m_files; }

signals:
    void ToStickerSelected(QString filepath);

private:
    QStringList m_files;
};
