#pragma once

#include "app/TabState.h"

#include <QLabel>

class HomePage;

// The start page of a main window: holds the HomePage and passes its requests on. During the
// program's start the HomePage is made when the start page first shows, or after the first frame
// when it stays hidden behind the documents opened with the program.
class HomeTabPage final : public QLabel {
    Q_OBJECT
public:
    explicit HomeTabPage(QWidget* parent = nullptr);

    // Made on the first call.
    HomePage* homePage();

signals:
    void ToOpenFile(QString filePath, TabState openTag);

protected:
    void showEvent(QShowEvent* event) override;

private:
    HomePage* m_homePage = nullptr;
};
