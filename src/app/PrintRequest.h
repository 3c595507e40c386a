#pragma once

#include "app/AbstractStruct.h"

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QSharedPointer>
#include <QSizeF>
#include <QString>

#include <atomic>
#include <memory>

class DocBusinessController;
class QPainter;
class QPrinter;

// One page on a sheet, in sheet points (origin top-left): drawn into `target`, turned by
// `rotation` quarter turns and cut to `clip` unless that is null.
struct PrintPlace {
    int page = 0;
    int rotation = 0;
    QRectF target;
    QRectF clip;
};

// One print job (type id 9). Its variant form carries the type id only; the fields travel with
// the live record. Rectangles are printer pixels for a print job and points for a preview.
class PrintRequest final : public AbstractStruct {
public:
    static constexpr int Type = 9;

    PrintRequest() : AbstractStruct(Type) {}

    // Settings carrier (name, colour mode, paper, ...); made by the print dialog.
    QSharedPointer<QPrinter> printer;
    // The painter on the printer while a print job runs: the page task draws through it.
    QPainter* hdc = nullptr;
    QRectF pageRect;
    QRectF paperRect;
    QList<int> pages;
    int printType = 0;
    int dpiX = 0;
    int dpiY = 0;
    int rotation = 0;
    bool renderOption = false;
    int contentFlags = 0; // 2 content, 1 annotations
    bool autoRotate = false;
    bool autoCenter = false;
    int scaleMode = 0;
    float customScale = 1.0f;
    bool preview = false; // true: draw into an image instead of the printer
    // Print each sheet as a picture ("Print as Image") instead of the pages' own drawing.
    bool asImage = false;
    // Where a placement that shares its sheet cuts the page off (sheet units); null: the sheet.
    QRectF clipRect;
    // Several pages per sheet (print type 2): the grid; poster (type 1): sheets across and down.
    int sheetColumns = 2;
    int sheetRows = 2;
    int posterTiles = 2;
    // A preview shows one sheet as it will print: its number among the job's sheets, and (once
    // placed on the print thread) its size and the pages on it.
    int previewSheet = 0;
    QSizeF sheetSize;
    QList<PrintPlace> sheetPlaces;
    // Print to File: the PDF goes to this file instead of a printer.
    QString outputFile;
    // The CUPS job once the scheduler has taken the job file; 0 before and for a file.
    std::atomic<int> cupsJobId{0};
    // Set from any thread to stop a running print job between two sheets.
    std::shared_ptr<std::atomic<bool>> cancelled = std::make_shared<std::atomic<bool>>(false);
    int currentPage = 0;
    QPointer<DocBusinessController> document;

protected:
    QVariant fillVariant(QVariantMap& map) const override { return map; }
    void readVariant(const QVariant&) override {}
};
