#pragma once

#include <QMenu>

// Minimal form until the sticker library is built: the menu the sticker tool pops up. It holds no
// stickers yet; choosing one will announce the sticker's file.
class StickerMenu final : public QMenu {
    Q_OBJECT
public:
    explicit StickerMenu(QWidget* parent = nullptr);

signals:
    void ToStickerSelected(QString filepath);
};
