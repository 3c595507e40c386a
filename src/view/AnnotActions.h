#pragma once

#include <QSharedPointer>

namespace ovd {
struct AnnotData;
}

// What the comment list asks of the comment mode (mode 1), which implements it: removing an
// annotation and recording an edit of one of its fields, each as one undo step.
class AnnotActions {
public:
    virtual ~AnnotActions() = default;

    virtual void deleteAnnot(const QSharedPointer<ovd::AnnotData>& record) = 0;
    // `fieldFlag` names the field edited (0x20 the comment text).
    virtual void pushAnnotWordCommand(const QSharedPointer<ovd::AnnotData>& record, int fieldFlag) = 0;
};
