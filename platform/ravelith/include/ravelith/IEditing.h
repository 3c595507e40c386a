#pragma once

#include "RavelithTypes.h"

#include <string>

class IPage;

// Content-editing objects. The engine does not edit paragraphs yet: OVD_CreateLayout and
// OVD_CreateParaUndoItem return null, and callers treat that as "not available".
class IParagraph {
public:
    virtual void release() = 0;

protected:
    virtual ~IParagraph() = default;
};

class IParaUndoItem {
public:
    virtual void release() = 0;

protected:
    virtual ~IParaUndoItem() = default;
};

class ILayout {
public:
    virtual void release() = 0;
    virtual bool attach(IPage* page) = 0;
    virtual int paragraphCount() = 0;
    virtual IParagraph* paragraph(int index) = 0;

protected:
    virtual ~ILayout() = default;
};

// A font the engine can place in a document.
class IFont {
public:
    virtual void release() = 0;
    virtual std::string faceName() const = 0; // UTF-8

protected:
    virtual ~IFont() = default;
};
