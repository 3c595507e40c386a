#pragma once

#include <QAbstractItemDelegate>

class QCheckBox;

// Rows of the check-list combo box: a check box (multi-choice) or a check mark (single choice).
class OvdComboBoxCheckDelegate final : public QAbstractItemDelegate {
    Q_OBJECT
public:
    explicit OvdComboBoxCheckDelegate(QObject* parent = nullptr);
    ~OvdComboBoxCheckDelegate() override;

    void setShowCheckMark(bool on);
    bool showCheckMark() const;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    bool m_checkMark = false;
    QCheckBox* m_styleReference = nullptr;
};
