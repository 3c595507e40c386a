#pragma once

#include <QEvent>
#include <QPointF>
#include <QString>

class EditImageItem;

// One image operation on its way to the page item, sent synchronously (never queued). The event
// type is the operation code, except for align, distribute and delete events (type 1000).
class EditImageEvent final : public QEvent {
public:
    enum Phase { Preview = 1011, Commit = 1012, Delete = 1013 };
    enum Code {
        None = 1000,
        Move = 1001,
        ResizeTopLeft = 1002,
        ResizeTopRight = 1003,
        ResizeBottomLeft = 1004,
        ResizeBottomRight = 1005,
        ResizeTop = 1006,
        ResizeLeft = 1007,
        ResizeRight = 1008,
        ResizeBottom = 1009,
        Rotate = 1010,
        FlipHorizontal = 1011,
        FlipVertical = 1012,
        Replace = 1013,
        BringForward = 1014,
        SendBackward = 1015,
        AlignFirst = 1016,
        AlignLast = 1024,
        DistributeHorizontal = 1025,
        DistributeVertical = 1026,
    };

    explicit EditImageEvent(int code, int type = -1)
        : QEvent(static_cast<QEvent::Type>(type < 0 ? code : type)), code(code)
    {
    }

    int code;
    int phase = Preview;
    float angle = 0.f;    // degrees, counter-clockwise on the page
    QPointF offset;       // pointer movement since the press, scene units
    QPointF point;        // pointer on the rotate handle, in its coordinates
    QString imagePath;    // replacement picture
    EditImageItem* item = nullptr;
};
