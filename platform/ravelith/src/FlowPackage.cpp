/*
 * Writes a list of in-memory parts as a zip archive through MuPDF, and supplies XML helpers that
 * strip forbidden characters from text and pick title and meta values out of a stream. The archive
 * is built under a temporary name beside the target and renamed only once complete, so a failed
 * write leaves an existing target untouched.
 */
#include "FlowPackage.h"

#include "Engine.h"

#include <mupdf/fitz.h>

#include <QFile>
#include <QFileInfo>
#include <QXmlStreamReader>

#include <cstdio>

namespace ravelith::flow {
namespace {

enum Result { Ok = 0, Failed = 1, ReadOnly = 18 };

int writeZip(fz_context* ctx, const QList<PackagePart>& parts, const QString& output)
{
    const QByteArray path = QFile::encodeName(output);
    fz_zip_writer* zip = nullptr;
    fz_buffer* buffer = nullptr;
    int result = Ok;
    // MuPDF's try blocks use setjmp, so locals changed inside and read afterwards need fz_var to
    // keep their values after a throw.
    fz_var(zip);
    fz_var(buffer);
    fz_var(result);
    fz_try(ctx)
    {
        zip = fz_new_zip_writer(ctx, path.constData());
        for (const PackagePart& part : parts) {
            buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(part.data.constData()),
                                                    size_t(part.data.size()));
            fz_write_zip_entry(ctx, zip, part.name.constData(), buffer, part.compress);
            fz_drop_buffer(ctx, buffer);
            // Cleared because the always block drops buffer again; a stale pointer would be
            // released twice.
            buffer = nullptr;
        }
        // Closing writes the zip's central directory and can throw, so it belongs inside the try.
        fz_close_zip_writer(ctx, zip);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_drop_zip_writer(ctx, zip);
    }
    fz_catch(ctx)
    {
        logCaught(ctx, "flow: package");
        result = Failed;
    }
    return result;
}

} // namespace

QString xmlSafe(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A valid pair is copied whole; a lone surrogate is dropped below, so "a", U+0001, "b"
        // gives "ab".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            out += c;
            out += text.at(++i);
        } else if (c.isSurrogate() || (c.unicode() < 0x20 && c != u'\t' && c != u'\n' && c != u'\r') ||
                   c.unicode() == 0xFFFE || c.unicode() == 0xFFFF) {
            continue;
        } else {
            out += c;
        }
    }
    return out;
}

bool FlowInfo::take(QXmlStreamReader& in)
{
    const QStringView name = in.name();
    if (name == u"title") {
        // Advances the reader to the closing title tag, whereas the meta branch leaves it on the
        // start tag.
        title = in.readElementText();
        return true;
    }
    if (name != u"meta")
        return false;
    const QStringView key = in.attributes().value(QStringLiteral("name"));
    const QString value = in.attributes().value(QStringLiteral("content")).toString();
    if (key == u"author")
        author = value;
    else if (key == u"description")
        subject = value;
    else if (key == u"keywords")
        keywords = value;
    // Unrecognised meta names also count as taken.
    return true;
}

int writePackage(const QList<PackagePart>& parts, const QString& output)
{
    fz_context* ctx = threadContext();
    if (!ctx)
        return Failed;
    const QString partial = output + QStringLiteral(".part");
    const int written = writeZip(ctx, parts, partial);
    if (written != Ok) {
        QFile::remove(partial);
        // ReadOnly is reported only when the target's directory is not writable.
        return QFileInfo(QFileInfo(output).absolutePath()).isWritable() ? written : int(ReadOnly);
    }
    if (std::rename(QFile::encodeName(partial).constData(), QFile::encodeName(output).constData()) != 0) {
        QFile::remove(partial);
        return ReadOnly;
    }
    return Ok;
}

} // namespace ravelith::flow
