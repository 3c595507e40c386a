#include "dunmoor/LifeCheck.h"

LifeCheck::LifeCheck() = default;

LifeCheck::~LifeCheck() = default;

QWeakPointer<bool> LifeCheck::life() const
{
    if (!m_life && !m_expired)
        m_life = QSharedPointer<bool>::create(true);
    return m_life.toWeakRef();
}

void LifeCheck::expireLife()
{
    // A token asked for after this (from a destructor further down) is born expired.
    m_expired = true;
    m_life.reset();
}
