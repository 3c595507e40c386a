#pragma once

#include <QList>

#include <functional>
#include <QMenu>
#include <QSharedPointer>

class DocBusinessController;
class QPushButton;
class QSpinBox;

// The drop-down of the ribbon's "Select Page": a page range (from, to, OK) and the suggestions
// odd, even, portrait, landscape and all pages. Each choice emits the chosen page indexes
// (0-based, ascending); the pop-up stays open and changes nothing in the document.
class PageSelectWidget final : public QMenu {
    Q_OBJECT

public:
    PageSelectWidget(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    QSpinBox* fromBox() const { return m_fromBox; }
    QSpinBox* toBox() const { return m_toBox; }
    QPushButton* button(const QString& text) const;

signals:
    void pageSelectFinished(QList<int> pageIndexes);

public slots:
    void onPageOddSelectFinished();
    void onPageEvenSelectFinished();
    void onPageAllSelectFinished();
    void onPageVSelectFinished();
    void onPageHSelectFinished();
    void onPageRangeSelectFinished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    int pageCount() const;
    // Sends the usage event, then emits the pages of [0, n) that `keep` accepts.
    void emitWhere(const std::function<bool(int pageIndex)>& keep);
    void onAboutToShow();

    QSharedPointer<DocBusinessController> m_controller;
    QSpinBox* m_fromBox = nullptr;
    QSpinBox* m_toBox = nullptr;
    QList<QPushButton*> m_buttons;
};
