// Minimal form until the text search panel is built: a field and a close button.
#pragma once

#include <QSharedPointer>
#include <QWidget>

class DocBusinessController;
class QLineEdit;

class SearchBar final : public QWidget {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(SearchBar)

public:
    explicit SearchBar(const QSharedPointer<DocBusinessController>& controller, QWidget* parent = nullptr);

    QLineEdit* searchEdit() const { return m_edit; }

public slots:
    // Asks the document's right-hand panel to hide.
    void onClose();

private:
    QSharedPointer<DocBusinessController> m_controller;
    QLineEdit* m_edit = nullptr;
};
