#include "dunmoor/LifeCheck.h"

LifeCheck::LifeCheck() : m_life(QSharedPointer<bool>::create(true)) {}

LifeCheck::~LifeCheck() = default;

QWeakPointer<bool> LifeCheck::life() const
{
    return m_life.toWeakRef();
}

void LifeCheck::expireLife()
{
    m_life.reset();
}
