#pragma once

#include "BenchSide.h"

class IDocument;
class IPage;

// The timed work through the Ravelith engine layer.
class RavelithSide final : public BenchSide {
public:
    RavelithSide();
    ~RavelithSide() override;

    QString name() const override { return QStringLiteral("Ravelith"); }
    bool open(const QString& path) override;
    void close() override;
    int pageCount() const override;
    qint64 render(int first, int count) override;
    qint64 extractText() override;
    qint64 search(const QString& word) override;
    qint64 save(const QString& path) override;

private:
    bool renderPage(IPage* page);

    IDocument* m_document = nullptr;
};
