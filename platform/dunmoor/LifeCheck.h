#pragma once

#include <QSharedPointer>
#include <QWeakPointer>

// Base of objects that asynchronous work may outlive. A callback keeps `life()` and tests it
// (toStrongRef) before touching the owner; the token expires when the owner is destroyed.
class LifeCheck {
public:
    LifeCheck();
    virtual ~LifeCheck();
    Q_DISABLE_COPY_MOVE(LifeCheck)

    // Weak token that resolves while this object lives. GUI thread only: made on first use, as most
    // objects never hand one out (a long document makes thousands of pages at once).
    QWeakPointer<bool> life() const;

protected:
    // Ends the token early; a derived destructor calls it first so that no callback sees a half-destroyed object.
    void expireLife();

private:
    mutable QSharedPointer<bool> m_life;
    bool m_expired = false;
};
