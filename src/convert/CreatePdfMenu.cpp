#include "convert/CreatePdfMenu.h"

#include <QWidget>

CreatePdfMenu::CreatePdfMenu(QWidget* parent) : QObject(parent) {}
