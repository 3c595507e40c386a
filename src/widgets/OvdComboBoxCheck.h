#pragma once

#include <QComboBox>

class QListView;
class QStandardItemModel;
class OvdComboBoxCheckDelegate;

// A combo box whose list carries a check state per row. Multi-choice (default): a press toggles
// the row, the box shows the checked texts joined by commas, and one row always stays checked.
// Single choice (setShowCheckMark(true)): the pressed row becomes the only checked one.
class OvdComboBoxCheck final : public QComboBox {
    Q_OBJECT
public:
    explicit OvdComboBoxCheck(QWidget* parent = nullptr);

    void addCheckItems(const QStringList& texts);
    void setItemChecked(int row);
    void clearChecks();
    QStringList checkedIndexes() const;
    bool isItemChecked(int row) const;
    void setShowCheckMark(bool on);
    // A short grey note at the row's right end and its tool tip; empty removes it.
    void setItemNote(int row, const QString& note, const QString& toolTip = {});
    QString itemNote(int row) const;
    static constexpr int NoteRole = Qt::UserRole + 1;
    QString shownText() const;
    // The pop-up's list; made on first use. QComboBox::view() must not be used: it would make a
    // plain list the first pop-up replaces.
    QListView* listView() const;
    // The pop-up list's width, which may differ from the box's.
    void setListWidth(int width);
    void showPopup() override;

signals:
    void checkOneLanguages();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private slots:
    void slotCurrentIndexPressed(const QModelIndex& index);
    void slotCurrentTextChanged(const QString& text);

private:
    void setChecked(int row, bool checked);
    void appendShownText(const QString& text);
    void removeShownText(const QString& text);
    bool multiChoice() const;

    QString m_shownText;
    mutable QListView* m_view = nullptr;
    int m_listWidth = 0;
    QStandardItemModel* m_model = nullptr;
    OvdComboBoxCheckDelegate* m_delegate = nullptr;
};
