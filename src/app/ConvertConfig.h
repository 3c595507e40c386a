#pragma once

#include "app/AbstractConfig.h"
#include "app/TovraData.h"

// The conversion options store "ConvertConfig.json" with its "Default" and "Custom" branches.
class ConvertConfig final : public AbstractConfig {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(ConvertConfig)

public:
    // Option groups written by saveConvertArguments.
    enum Group { WordGroup = 0, ExcelGroup = 1, ImageGroup = 2, PdfAGroup = 3, BatchOcrGroup = 4 };

    explicit ConvertConfig(QObject* parent = nullptr);

    void load() override;
    // A new data object (command 0) holding a PdfConvertConfig read from "Custom" (custom true)
    // or "Default" (custom false); missing keys read as 0 or an empty list.
    TovraData convertArguments(bool custom) const;
    // Writes the group's options of the data's PdfConvertConfig under "Custom"; other groups,
    // or data without such a record, write nothing.
    void saveConvertArguments(int group, const TovraData& data);

signals:
    void ToUpdateConvertConfig(TovraData data);

private:
    void writeDefaults(const QString& branch);
};
