#pragma once

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidgetItem;
class QMenu;
class QProgressBar;
class QPushButton;

// The from-to page editor of a batch row. Both fields accept only pages of the document; a
// finished edit never leaves the first page after the last.
class ConvertPageRange final : public QWidget {
    Q_OBJECT
public:
    explicit ConvertPageRange(QWidget* parent = nullptr);

    // Below 1 the page count is unknown: both fields empty.
    void setTotal(int total);
    int total() const { return m_total; }
    // The field as a number; empty or unreadable is 0.
    int startPage() const;
    int endPage() const;
    QLineEdit* beginEdit() const { return m_begin; }
    QLineEdit* endEdit() const { return m_end; }

private:
    QLineEdit* m_begin = nullptr;
    QLineEdit* m_end = nullptr;
    int m_total = 0;
};

// The split button above the batch list: the main part adds files, its arrow opens the menu.
class AddConvFileBtn final : public QWidget {
    Q_OBJECT
public:
    explicit AddConvFileBtn(QWidget* parent = nullptr);
    ~AddConvFileBtn() override;

    QMenu* menu() const { return m_menu; }

signals:
    void toAddFiles();
    void toAddOpenFiles();
    void toAddFolder();

private:
    QPushButton* m_main = nullptr;
    QPushButton* m_option = nullptr;
    QMenu* m_menu = nullptr; // no parent: deleted with the button
};

// One row of the batch list. It only shows what the dialog sets and reports its buttons.
class ConvertItem final : public QWidget {
    Q_OBJECT
public:
    // 0 just added, 1 ready, 2 locked (password or no copying), 3 converted, 4 failed,
    // 5 converting, 6 cannot be opened.
    enum State {
        Checking = 0,
        Ready = 1,
        NotConvertible = 2,
        Success = 3,
        Failed = 4,
        Converting = 5,
        Unreadable = 6
    };

    explicit ConvertItem(const QString& filePath, QWidget* parent = nullptr);

    void setFile(QListWidgetItem* listItem, const QString& path);
    QListWidgetItem* listItem() const { return m_listItem; }
    QString filePath() const { return m_filePath; }
    QString password() const { return m_password; }
    void setPassword(const QString& password) { m_password = password; }
    int state() const { return m_state; }
    void setState(int state);
    int progress() const;
    void setProgress(int percent);
    QString outputPath() const { return m_outputPath; }
    void setOutputPath(const QString& path) { m_outputPath = path; }
    // The output of the latest conversion, else the input.
    QString resultPath() const { return m_outputPath.isEmpty() ? m_filePath : m_outputPath; }
    // -1 until a count of at least 1 is known.
    int pageCount() const { return m_totalPages; }
    void setTotalPages(int count);
    void setPageCount(int count) { setTotalPages(count); }
    int startPage() const;
    int endPage() const;
    // The range to convert: an empty field is the first or the last page. False when the
    // fields do not name pages of the document in order.
    bool pageRange(int* start, int* end) const;
    // Formats that always take the whole document switch the range off.
    void setPageRangeEnabled(bool enabled);
    void disablePageRange();
    void enablePageRange();
    void setRangeText(const QString& from, const QString& to);
    int row() const { return m_row; }
    void setRow(int row);
    void setErrorTip(const QString& tip);
    void setStatusTip(const QString& tip) { setErrorTip(tip); }
    QString statusTip() const;

    void setLocked(bool locked) { m_locked = locked; }
    bool isLocked() const { return m_locked; }

signals:
    void itemRestart(int row);
    void deleteItem(ConvertItem* item);
    void itemlockPress(ConvertItem* item);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void updateRange();
    void elideName();

    QString m_filePath;
    QString m_password;
    QString m_outputPath;
    QListWidgetItem* m_listItem = nullptr; // not owned
    int m_state = Checking;
    int m_totalPages = -1;
    int m_row = 0;
    bool m_formatAllowsRange = true;
    bool m_rangeOn = true;
    bool m_locked = false;
    QLabel* m_number = nullptr;
    QLabel* m_name = nullptr;
    QLabel* m_total = nullptr;
    ConvertPageRange* m_range = nullptr;
    QLabel* m_tips = nullptr;
    QPushButton* m_unlock = nullptr;
    QProgressBar* m_progress = nullptr;
    QPushButton* m_remove = nullptr;
    QPushButton* m_restart = nullptr;
    QPushButton* m_explorer = nullptr;
};
