/*
 * Holds the one shared set of factories, created on first use.
 */
#include "view/ViewPartFactories.h"

ViewPartFactories& ViewPartFactories::instance()
{
    static ViewPartFactories factories;
    return factories;
}
