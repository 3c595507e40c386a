#pragma once

#include <QLabel>

class HomePage;

// The start page of a main window: holds the HomePage and passes its requests on.
class HomeTabPage final : public QLabel {
    Q_OBJECT
public:
    explicit HomeTabPage(QWidget* parent = nullptr);

    HomePage* homePage() const { return m_homePage; }

signals:
    void ToOpenFile(QString filePath, int openFlag);

private:
    HomePage* m_homePage = nullptr;
};
