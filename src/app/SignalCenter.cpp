/*
 * Constructs the signal hub; moc generates the bodies of its signals.
 */
#include "SignalCenter.h"

SignalCenter::SignalCenter(QObject* parent) : QObject(parent) {}
