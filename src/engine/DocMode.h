#pragma once

#include <QList>
#include <QObject>

class IPageObject;

// One interaction mode of a document (read, comment, edit, crop, search) as the controller
// switches between them. The modes themselves are made above the engine
// (DocControllerServices::makeMode). GUI thread.
class DocMode : public QObject {
    Q_OBJECT
public:
    explicit DocMode(QObject* parent = nullptr) : QObject(parent) {}

    virtual void enterMode() = 0;
    virtual void leaveMode() = 0;
    virtual void setOperateType(int operateType) = 0;
    virtual int operateType() const = 0;

    // The engine's answers for the edit mode: pages to parse again, paragraphs and images ready
    // on a page. Other modes take none.
    virtual void reparsePages(const QList<int>& /*pages*/) {}
    virtual void paragraphsParsed(int /*pageIndex*/) {}
    virtual void imagesAnalysed(int /*pageIndex*/, const QList<IPageObject*>& /*images*/) {}
};
