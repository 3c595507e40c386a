/*
 * Couples a read-only edit field with an item model that keeps a check state per row. A press in
 * the pop-up changes the row's check and, in multi-choice, m_shownText, which is then written to
 * the field. m_shownText is what the field is held to: when QComboBox puts another text there,
 * slotCurrentTextChanged restores it. In single choice the field simply follows the current row.
 * The delegate holds the mode and paints the rows.
 */
#include "widgets/OvdComboBoxCheck.h"

#include "widgets/OvdComboBoxCheckDelegate.h"

#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QStandardItemModel>

OvdComboBoxCheck::OvdComboBoxCheck(QWidget* parent) : QComboBox(parent)
{
    setObjectName("OvdComboBoxCheck");
    m_model = new QStandardItemModel(this);
    m_delegate = new OvdComboBoxCheckDelegate(this);
    setModel(m_model);

    // An editable box can show a text that belongs to no row, such as several rows joined by
    // commas. Read-only keeps the user from typing over it.
    setEditable(true);
    lineEdit()->setReadOnly(true);
    lineEdit()->installEventFilter(this);
    connect(this, &QComboBox::currentTextChanged, this, &OvdComboBoxCheck::slotCurrentTextChanged);
}

QListView* OvdComboBoxCheck::listView() const
{
    // The list and the pop-up frame around it are made when first needed: the status bar's zoom
    // box is built with every document tab, and its list is rarely opened.
    if (!m_view) {
        auto* self = const_cast<OvdComboBoxCheck*>(this);
        m_view = new QListView(self);
        m_view->setObjectName("OvdComboBoxCheckMenu");
        QFont f = m_view->font();
        f.setKerning(false);
        m_view->setFont(f);
        self->setView(m_view);
        m_view->setItemDelegate(m_delegate);
        // A width set before the list existed was only stored; it takes effect here. 0 means none
        // was set.
        if (m_listWidth > 0)
            m_view->setFixedWidth(m_listWidth);
        connect(m_view, &QListView::pressed, self, &OvdComboBoxCheck::slotCurrentIndexPressed);
    }
    return m_view;
}

void OvdComboBoxCheck::setListWidth(int width)
{
    m_listWidth = width;
    if (m_view)
        m_view->setFixedWidth(width);
}

void OvdComboBoxCheck::showPopup()
{
    listView();
    QComboBox::showPopup();
}

void OvdComboBoxCheck::addCheckItems(const QStringList& texts)
{
    for (const QString& text : texts) {
        auto* item = new QStandardItem(text);
        // The check is a plain bool under Qt::UserRole, not Qt's own check state role; the
        // delegate reads it from the same role.
        item->setData(false, Qt::UserRole);
        m_model->appendRow(item);
    }
}

void OvdComboBoxCheck::setItemNote(int row, const QString& note, const QString& toolTip)
{
    if (QStandardItem* item = m_model->item(row)) {
        item->setData(note, NoteRole);
        // An empty note drops the tool tip too, whatever was passed for it. A row that does not
        // exist is ignored.
        item->setToolTip(note.isEmpty() ? QString() : toolTip);
    }
}

QString OvdComboBoxCheck::itemNote(int row) const
{
    const QStandardItem* item = m_model->item(row);
    return item ? item->data(NoteRole).toString() : QString();
}

// The mode is stored only in the delegate, so painting and press handling cannot disagree about
// it.
bool OvdComboBoxCheck::multiChoice() const
{
    return !m_delegate->showCheckMark();
}

bool OvdComboBoxCheck::isItemChecked(int row) const
{
    const QStandardItem* item = m_model->item(row);
    return item && item->data(Qt::UserRole).toBool();
}

void OvdComboBoxCheck::setChecked(int row, bool checked)
{
    if (QStandardItem* item = m_model->item(row))
        item->setData(checked, Qt::UserRole);
}

// Unlike a press, this never unchecks a row in multi-choice. Calling it twice for a row is
// harmless, since appendShownText skips an entry that is already there.
void OvdComboBoxCheck::setItemChecked(int row)
{
    if (!m_model->item(row))
        return;
    if (!multiChoice()) {
        // Single choice: the row becomes the one checked and current row.
        for (int r = 0; r < m_model->rowCount(); ++r)
            setChecked(r, false);
        setCurrentIndex(row);
        setChecked(row, true);
        return;
    }
    setChecked(row, true);
    appendShownText(m_model->item(row)->text());
}

// Leaves no row checked, a state that presses alone cannot reach.
void OvdComboBoxCheck::clearChecks()
{
    for (int row = 0; row < m_model->rowCount(); ++row)
        setChecked(row, false);
    // Must be emptied before the field is: otherwise slotCurrentTextChanged would see a difference
    // and write the old text back.
    m_shownText.clear();
    setCurrentText(QString());
}

// Row numbers as decimal strings in ascending order: with rows 0 and 2 checked the result is "0",
// "2".
QStringList OvdComboBoxCheck::checkedIndexes() const
{
    QStringList rows;
    for (int row = 0; row < m_model->rowCount(); ++row) {
        if (isItemChecked(row))
            rows << QString::number(row);
    }
    return rows;
}

void OvdComboBoxCheck::setShowCheckMark(bool on)
{
    m_delegate->setShowCheckMark(on);
}

// Maintained in multi-choice only; the single-choice branches return without touching it.
QString OvdComboBoxCheck::shownText() const
{
    return m_shownText;
}

void OvdComboBoxCheck::appendShownText(const QString& text)
{
    // Compare whole entries: "English" must not count as present inside "Old English".
    const QStringList parts = m_shownText.isEmpty() ? QStringList() : m_shownText.split(',');
    if (parts.contains(text))
        return;
    // Entries stand in the order they were checked, not in row order: with rows A, B, C, checking
    // C and then A shows "C,A". The member is updated before the field, so the change signal finds
    // both equal.
    m_shownText = m_shownText.isEmpty() ? text : m_shownText + ',' + text;
    setCurrentText(m_shownText);
}

void OvdComboBoxCheck::removeShownText(const QString& text)
{
    QStringList parts = m_shownText.split(',');
    const int at = int(parts.indexOf(text));
    if (at < 0)
        return;
    // Removes a whole entry and rejoins the rest: "A,B,C" without B becomes "A,C", with no stray
    // comma.
    parts.removeAt(at);
    m_shownText = parts.join(',');
    setCurrentText(m_shownText);
}

void OvdComboBoxCheck::slotCurrentIndexPressed(const QModelIndex& index)
{
    const int row = index.row();
    QStandardItem* item = m_model->item(row);
    if (!item)
        return;
    if (!multiChoice()) {
        for (int r = 0; r < m_model->rowCount(); ++r)
            setChecked(r, false);
        setCurrentIndex(row);
        setChecked(row, true);
        return;
    }
    if (!isItemChecked(row)) {
        setChecked(row, true);
        appendShownText(item->text());
        return;
    }
    // Unchecked first, so that checkedIndexes tells whether this was the last checked row. If it
    // was, the check is put back and the signal reports the refusal; the shown text has not been
    // touched by then and still fits.
    setChecked(row, false);
    if (checkedIndexes().isEmpty()) {
        setChecked(row, true);
        emit checkOneLanguages();
        return;
    }
    removeShownText(item->text());
}

// Choosing a row in the pop-up makes it current, and QComboBox then writes that row's text alone
// into the field. This puts the joined text back; the nested signal it causes finds the texts
// equal and stops.
void OvdComboBoxCheck::slotCurrentTextChanged(const QString& text)
{
    if (multiChoice() && text != m_shownText)
        setCurrentText(m_shownText);
}

// A press on the field itself opens the list, as a press on the arrow does. Returning true keeps
// the press from the field, so it starts no text selection.
bool OvdComboBoxCheck::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == lineEdit() && event->type() == QEvent::MouseButtonPress && isEnabled()) {
        showPopup();
        return true;
    }
    return QComboBox::eventFilter(watched, event);
}
