#pragma once

#include <QColor>
#include <QFrame>
#include <QList>
#include <QStringList>

class CommentTreeItem;
class FlowLayout;
class QPushButton;

// The comment list's filter pop-up: one checkable button per author, kind and colour found among
// the comments. It only collects the choice; the list hands it to its proxy on OK.
class CommentFilter final : public QFrame {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(CommentFilter)

public:
    explicit CommentFilter(QWidget* parent = nullptr);
    ~CommentFilter() override;

    // Drops every button; the names applied at the last OK survive and check the new buttons.
    void resetItems();
    void addItem(const CommentTreeItem* node);
    void showAt(const QPoint& globalPosition);
    // Refreshes the applied names and the checked lists; returns the checked names joined by "|".
    QString collectChecked();
    // Checked names as lists: a name holding "|" stays one name.
    QStringList authorFilter() const { return m_checkedAuthors; }
    QStringList typeFilter() const { return m_checkedTypes; }
    QList<QColor> colorFilter() const { return m_checkedColors; }

    QList<QPushButton*> filterButtons() const { return m_buttons; }

signals:
    void signalConfirm();

public slots:
    void slotClearFilterClicked();

private:
    void setupUi();
    QPushButton* makeButton(const QVariant& name, const QString& type, const QString& label);

    QStringList m_authors;
    QList<int> m_kinds;
    QList<QColor> m_colors;
    QStringList m_appliedNames;
    FlowLayout* m_authorLayout = nullptr;
    FlowLayout* m_typeLayout = nullptr;
    FlowLayout* m_colorLayout = nullptr;
    QStringList m_checkedAuthors;
    QStringList m_checkedTypes;
    QList<QColor> m_checkedColors;
    QList<QPushButton*> m_buttons;
};
