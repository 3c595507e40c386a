#include "edit/EditImagePixmap.h"
