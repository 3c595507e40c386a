/*
 * Hands the accessibility set-up to the page view's own installer.
 */
#include "doctab/DocTabAccessible.h"

#include "view/DocumentViewAccessible.h"

void installDocTabAccessibility()
{
    DocumentViewAccessible::install();
}
