#pragma once

#include <QMap>
#include <QPointer>
#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class QStackedWidget;
class RightNavigationBar;

// The right-hand panel of a document tab: the edit properties view (0), the AI assistant (2) or
// the text search panel (3), each made on first use and kept; or hidden (-1).
class RightStackedView final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(RightStackedView)

public:
    RightStackedView(const QSharedPointer<DocBusinessController>& controller,
                     const QSharedPointer<RightNavigationBar>& rightNaviBar, QWidget* parent = nullptr);
    ~RightStackedView() override;

    // Makes the page of a type and keeps it; null for a type without a page.
    QWidget* createView(int type);
    // Makes the page of a type unless it exists, without showing anything: the edit properties
    // page costs tens of milliseconds to build and style, better spent while the user reads. It
    // is made on this turn and joins the panel (where it takes the window's style) on the next.
    void prepareView(int type);
    // Shows the page of a type again (-1 hides); the current type stays.
    void refreshView(int type);
    // The page of a type; else the first page made, null while there is none.
    QWidget* widgetOfType(int type) const;
    // Through the button column, as a mode switch does: -1 hides, 0 edit properties.
    void selectView(int type);
    void showAiView();
    void showSearchView();

    int currentView() const { return m_currentType; }

private slots:
    void onSwitchView(int type);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    QWidget* pageOfType(int type);
    QWidget* makeView(int type);
    QWidget* addView(int type, QWidget* page);
    void showPage(int type);

    QSharedPointer<DocBusinessController> m_controller;
    // Not an owner: the bar is the tab's child, and a second owner here would delete it twice.
    QPointer<RightNavigationBar> m_rightNaviBar;
    QStackedWidget* m_viewStack = nullptr;
    int m_currentType = -2;
    QMap<int, int> m_typeToIndex;
    // Made by prepareView, not in the panel yet.
    QMap<int, QPointer<QWidget>> m_prepared;
};
