#pragma once

#include "view/PDFModeBase.h"

#include <QPointer>

class CropBtnWidget;
class DocumentView;
class PageItem;

// Crop mode (mode 3): routes presses, moves and releases on the pages to the crop frames, and
// owns the floating Apply / Crop Setting panel. `active` is set while cropping is switched on.
class CropModeManager final : public PDFModeBase {
    Q_OBJECT

public:
    explicit CropModeManager(DocBusinessController* controller, QObject* parent = nullptr);
    ~CropModeManager() override;

    void setOperateType(int operateType) override;
    void enterMode() override;
    void leaveMode() override;
    void paintPageOverlay(QPainter* painter, PageItem* page, const QRect& pageRect) override;
    void viewWheelScrolled() override;
    void notify(ovd::MessageType type, QSharedPointer<ovd::NotifyMsg>& msg) override;

    bool mouseMoveEvent(QMouseEvent* event) override;
    bool mouseReleaseOutsideEvent(QMouseEvent* event) override;
    bool pageMousePressEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseMoveEvent(PageItem* page, QMouseEvent* event) override;
    bool pageMouseReleaseEvent(PageItem* page, QMouseEvent* event) override;

    bool isCropActive() const { return m_cropActive; }
    void setCropActive(bool active) { m_cropActive = active; }
    // The panel, made on first call with the document view as parent.
    CropBtnWidget* cropButtons();
    bool hasCropButtons() const;
    bool cropButtonsShown() const;
    // Closes the panel and with it the Crop Setting dialog.
    void hideCropButtons();
    PageItem* currentItem() const { return m_currentItem; }
    // Unit of the frames' size label ("cm" at first), chosen in the Crop Setting dialog.
    QString cropUnit() const { return m_cropUnit; }
    void setCropUnit(const QString& unit) { m_cropUnit = unit; }

signals:
    void endCropMode(bool checked);

private:
    // Passes the view's position and scroll-bar signals to the frames.
    void followView(DocumentView* view);
    QPointF itemPoint(PageItem* item, QMouseEvent* event) const;
    bool onMove(QMouseEvent* event);
    bool onRelease();

    bool m_cropActive = false;
    // A child of the view, which may go first.
    QPointer<CropBtnWidget> m_buttons;
    QPointer<DocumentView> m_followedView;
    bool m_pressed = false;
    PageItem* m_currentItem = nullptr;
    QString m_cropUnit = QStringLiteral("cm");
};
