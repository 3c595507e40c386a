#pragma once

#include <QMenu>
#include <QPointer>
#include <QProcess>
#include <QString>

class StickerMenuWidget;

// The sticker picker of the comment tools. One instance serves the process: the package beside
// the program is unpacked once into the application-data folder (again only when its checksum
// changes) and offered as groups of thumbnails. Every closing of the menu reports the chosen
// picture's full path, or an empty text when nothing was chosen.
class StickerMenu final : public QMenu {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(StickerMenu)

public:
    // Prepares the library at once: reads the package's checksum on the calling thread and, when
    // the unpacked library does not match it, starts 7-Zip; the content comes when it ends.
    explicit StickerMenu(QWidget* parent = nullptr);
    ~StickerMenu() override;

    // The package: res/stickers.zip beside the program, else in the installed data folder.
    static QString packagePath();
    // Tests read a package of their own; empty goes back to the folders beside the program.
    static void setPackagePath(const QString& path);
    // MD5 of the whole file as 32 lower-case hex digits; empty when it cannot be read.
    static QString packageChecksum(const QString& path);

    // Null until the library is on disk.
    StickerMenuWidget* stickerWidget() const;
    QString selected() const { return m_selected; }

signals:
    void ToStickerSelected(QString filepath);

public slots:
    void OnLoadResource();

private slots:
    void onUnpackFinished(int exitCode, QProcess::ExitStatus exitStatus);

private:
    void prepareResources();
    bool writeChecksum() const;

    QPointer<StickerMenuWidget> m_widget;
    QString m_selected;
    QString m_hash;
};
