/*
 * Writes an RGB image to disk a few rows at a time, as BMP, TIFF or JPEG behind one interface.
 * openRowImageFile picks the writer by name, and the writer's constructor creates the file and
 * starts it. Rows then arrive through writeRows, and finish must follow the last, since it
 * completes the file and reports whether everything was written. Each writer keeps a flag that,
 * once false, turns later row writes into no-ops.
 */
#include "ImageFiles.h"

#include <QFile>

#include <csetjmp>
#include <cstdio>
#include <vector>

#include <jpeglib.h>

namespace ravelith {
namespace {

void putLe16(std::vector<unsigned char>& out, unsigned value)
{
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>((value >> 8) & 0xFF));
}

void putLe32(std::vector<unsigned char>& out, quint32 value)
{
    putLe16(out, value & 0xFFFF);
    putLe16(out, value >> 16);
}

// ---- BMP: bottom-up rows of BGR padded to four bytes, each row written at its place ----

class BmpFile final : public RowImageFile {
public:
    // Rows round up to four bytes: a width of 5 gives 15 bytes of pixels and a stride of 16. The
    // header holds the final sizes before any row arrives.
    BmpFile(const QString& path, int width, int height, int dpi)
        : m_file(path), m_width(width), m_height(height), m_stride((width * 3 + 3) & ~3), m_row(size_t(m_stride), 0)
    {
        if (!m_file.open(QIODevice::WriteOnly))
            return;
        const quint32 pixels = quint32(m_stride) * quint32(height);
        // Rounded dots per metre: 300 dpi is 11811.02, stored as 11811.
        const quint32 perMeter = quint32(dpi / 0.0254 + 0.5);
        std::vector<unsigned char> head;
        head.push_back('B');
        head.push_back('M');
        // 54 is the 14-byte file header plus the 40-byte info header, so pixels start there.
        putLe32(head, 54 + pixels);
        putLe32(head, 0);
        putLe32(head, 54);
        putLe32(head, 40);
        putLe32(head, quint32(width));
        putLe32(head, quint32(height));
        putLe16(head, 1);
        putLe16(head, 24);
        putLe32(head, 0);
        putLe32(head, pixels);
        putLe32(head, perMeter);
        putLe32(head, perMeter);
        putLe32(head, 0);
        putLe32(head, 0);
        m_ok = m_file.write(reinterpret_cast<const char*>(head.data()), qint64(head.size())) == qint64(head.size());
    }

    bool open() const { return m_ok; }

    bool writeRows(const unsigned char* rgb, int count) override
    {
        for (int i = 0; m_ok && i < count; ++i, ++m_next) {
            const unsigned char* in = rgb + size_t(i) * size_t(m_width) * 3;
            for (int x = 0; x < m_width; ++x) {
                // Red and blue swap; padding past width * 3 stays zero from the constructor.
                m_row[size_t(x) * 3] = in[x * 3 + 2];
                m_row[size_t(x) * 3 + 1] = in[x * 3 + 1];
                m_row[size_t(x) * 3 + 2] = in[x * 3];
            }
            // The first row goes last in the file: with height 10, row 0 lands at 54 + 9 * stride
            // and row 9 at 54. Seeking past the end leaves a gap that later rows fill.
            const qint64 at = 54 + qint64(m_height - 1 - m_next) * m_stride;
            m_ok = m_file.seek(at) && m_file.write(reinterpret_cast<const char*>(m_row.data()), m_stride) == m_stride;
        }
        return m_ok;
    }

    bool finish() override
    {
        // Missing rows would leave that gap open, so the count must equal the height.
        m_ok = m_ok && m_next == m_height && m_file.flush();
        m_file.close();
        return m_ok;
    }

private:
    QFile m_file;
    int m_width;
    int m_height;
    int m_stride;
    int m_next = 0;
    std::vector<unsigned char> m_row;
    bool m_ok = false;
};

// ---- TIFF: RGB strips compressed with LZW as TIFF 6.0 describes it ----

class LzwEncoder {
public:
    // reset() comes first: it moves the generation off the zero m_used starts with, so every slot
    // reads as empty.
    explicit LzwEncoder(std::vector<unsigned char>* out) : m_out(out)
    {
        reset();
        put(kClear);
    }

    // m_prefix is the code of the longest match so far. While prefix plus byte is in the table the
    // match grows and nothing is written; otherwise its code goes out, the longer string gets the
    // next code and the byte starts a new match. AAAA gives 65, 258 (for AA) and, at finish, 65.
    void add(unsigned char byte)
    {
        if (m_prefix < 0) {
            m_prefix = byte;
            return;
        }
        const int key = m_prefix << 8 | byte;
        if (const int code = find(key); code >= 0) {
            m_prefix = code;
            return;
        }
        put(m_prefix);
        insert(key, m_next++);
        // After put(), as the code just written still has the old width.
        grow();
        m_prefix = byte;
    }

    // Flushes the pending match, then the end code, then the last partial byte, zero-padded on the
    // right. Without input only the clear and end codes come out.
    void finish()
    {
        if (m_prefix >= 0) {
            put(m_prefix);
            // The decoder adds one more entry for the code just read.
            ++m_next;
            if (m_next == kFull) {
                put(kClear);
                m_width = 9;
            } else if (m_next > (1 << m_width) - 1) {
                ++m_width;
            }
        }
        put(kEnd);
        if (m_bits > 0)
            m_out->push_back(static_cast<unsigned char>((m_buffer << (8 - m_bits)) & 0xFF));
    }

private:
    static constexpr int kClear = 256;
    static constexpr int kEnd = 257;
    static constexpr int kFirst = 258;
    static constexpr int kFull = 4094;
    // At most 3836 strings (codes 258 to 4093) are held at once, so a probe always meets a free
    // slot.
    static constexpr int kSlots = 1 << 13;

    void reset()
    {
        m_next = kFirst;
        m_width = 9;
        // Slots stamped with an older generation count as empty, so the table clears without being
        // rewritten.
        ++m_generation;
    }

    // Past 4093 entries the table starts again; the width grows one code before the decoder
    // would need it, as readers expect.
    void grow()
    {
        if (m_next == kFull) {
            put(kClear);
            reset();
        } else if (m_next > (1 << m_width) - 1) {
            // Giving out code 511 makes m_next 512, so the next code takes ten bits.
            ++m_width;
        }
    }

    void put(int code)
    {
        // Codes are packed high bit first. At most 7 bits wait from the last call and a code has
        // at most 12, so 32 bits suffice. From an empty buffer, code 256 in nine bits yields 0x80
        // and leaves one zero bit.
        m_buffer = (m_buffer << m_width) | quint32(code);
        m_bits += m_width;
        while (m_bits >= 8) {
            m_out->push_back(static_cast<unsigned char>((m_buffer >> (m_bits - 8)) & 0xFF));
            m_bits -= 8;
        }
        m_buffer &= (1u << m_bits) - 1;
    }

    int slotOf(int key) const { return int((quint32(key) * 2654435761u) >> 19) & (kSlots - 1); }

    int find(int key) const
    {
        // Linear probing; entries are never removed singly, so the first free slot proves the key
        // absent.
        for (int slot = slotOf(key);; slot = (slot + 1) & (kSlots - 1)) {
            if (m_used[size_t(slot)] != m_generation)
                return -1;
            if (m_keys[size_t(slot)] == key)
                return m_codes[size_t(slot)];
        }
    }

    void insert(int key, int code)
    {
        int slot = slotOf(key);
        while (m_used[size_t(slot)] == m_generation)
            slot = (slot + 1) & (kSlots - 1);
        m_used[size_t(slot)] = m_generation;
        m_keys[size_t(slot)] = key;
        m_codes[size_t(slot)] = static_cast<quint16>(code);
    }

    std::vector<unsigned char>* m_out;
    quint32 m_buffer = 0;
    int m_bits = 0;
    int m_width = 9;
    int m_next = kFirst;
    int m_prefix = -1;
    quint32 m_generation = 0;
    std::vector<quint32> m_used = std::vector<quint32>(kSlots, 0);
    std::vector<int> m_keys = std::vector<int>(kSlots, 0);
    std::vector<quint16> m_codes = std::vector<quint16>(kSlots, 0);
};

// Rows gather in m_strip and go out 32 at a time; offsets and sizes wait in memory until finish
// writes the directory listing them.
class TiffFile final : public RowImageFile {
public:
    TiffFile(const QString& path, int width, int height, int dpi)
        : m_file(path), m_width(width), m_height(height), m_dpi(dpi)
    {
        // The header points to the directory, written at the end.
        static const char head[8] = {'I', 'I', 42, 0, 0, 0, 0, 0};
        m_ok = m_file.open(QIODevice::WriteOnly) && m_file.write(head, 8) == 8;
    }

    bool open() const { return m_ok; }

    bool writeRows(const unsigned char* rgb, int count) override
    {
        const size_t row = size_t(m_width) * 3;
        for (int i = 0; m_ok && i < count; ++i) {
            m_strip.insert(m_strip.end(), rgb + size_t(i) * row, rgb + size_t(i + 1) * row);
            if (++m_rows == kRowsPerStrip)
                writeStrip();
        }
        return m_ok;
    }

    bool finish() override
    {
        if (m_rows > 0)
            writeStrip();
        m_ok = m_ok && writeDirectory() && m_file.flush();
        m_file.close();
        return m_ok;
    }

private:
    static constexpr int kRowsPerStrip = 32;

    void writeStrip()
    {
        std::vector<unsigned char> packed;
        // Readers decode each strip on its own, so each gets a fresh table.
        LzwEncoder lzw(&packed);
        for (unsigned char byte : m_strip)
            lzw.add(byte);
        lzw.finish();
        m_offsets.push_back(quint32(m_file.pos()));
        m_counts.push_back(quint32(packed.size()));
        m_ok = m_ok && m_file.write(reinterpret_cast<const char*>(packed.data()), qint64(packed.size())) ==
                           qint64(packed.size());
        m_strip.clear();
        m_rows = 0;
    }

    // The directory's entries in tag order; values of more than four bytes after it.
    bool writeDirectory()
    {
        // TIFF wants the directory at an even offset, and a strip can have any length.
        if (m_file.pos() % 2 != 0 && m_file.write("\0", 1) != 1)
            return false;
        const quint32 at = quint32(m_file.pos());
        constexpr int kEntries = 13;
        quint32 extra = at + 2 + kEntries * 12 + 4;
        std::vector<unsigned char> tail;
        // Queues a value for the tail and returns its file offset, so call order fixes the layout.
        // With four strips the offsets land at at + 162, the counts at at + 178 and the first
        // resolution at at + 194.
        const auto outside = [&](const std::vector<unsigned char>& data) {
            const quint32 offset = extra + quint32(tail.size());
            tail.insert(tail.end(), data.begin(), data.end());
            return offset;
        };
        std::vector<unsigned char> bits;
        for (int i = 0; i < 3; ++i)
            putLe16(bits, 8);
        std::vector<unsigned char> resolution;
        putLe32(resolution, quint32(m_dpi));
        putLe32(resolution, 1);
        std::vector<unsigned char> offsets;
        std::vector<unsigned char> counts;
        for (size_t i = 0; i < m_offsets.size(); ++i) {
            putLe32(offsets, m_offsets[i]);
            putLe32(counts, m_counts[i]);
        }
        const quint32 strips = quint32(m_offsets.size());
        // One strip's values fit the entry's four bytes and must stand there directly.
        const quint32 offsetsAt = strips == 1 ? m_offsets.front() : outside(offsets);
        const quint32 countsAt = strips == 1 ? m_counts.front() : outside(counts);
        const quint32 xAt = outside(resolution);
        const quint32 yAt = outside(resolution);
        const quint32 bitsAt = outside(bits);
        std::vector<unsigned char> dir;
        putLe16(dir, kEntries);
        // A Short written as four little-endian bytes has its value in the first two, where
        // readers look.
        const auto entry = [&dir](unsigned tag, unsigned type, quint32 count, quint32 value) {
            putLe16(dir, tag);
            putLe16(dir, type);
            putLe32(dir, count);
            putLe32(dir, value);
        };
        enum { Short = 3, Long = 4, Rational = 5 };
        entry(256, Long, 1, quint32(m_width));
        entry(257, Long, 1, quint32(m_height));
        entry(258, Short, 3, bitsAt);
        entry(259, Short, 1, 5); // LZW
        entry(262, Short, 1, 2); // RGB
        entry(273, Long, strips, offsetsAt);
        entry(277, Short, 1, 3);
        entry(278, Long, 1, kRowsPerStrip);
        entry(279, Long, strips, countsAt);
        entry(282, Rational, 1, xAt);
        entry(283, Rational, 1, yAt);
        entry(284, Short, 1, 1);
        entry(296, Short, 1, 2); // inches
        putLe32(dir, 0);
        dir.insert(dir.end(), tail.begin(), tail.end());
        if (m_file.write(reinterpret_cast<const char*>(dir.data()), qint64(dir.size())) != qint64(dir.size()))
            return false;
        std::vector<unsigned char> pointer;
        putLe32(pointer, at);
        // Patched last, so the header points at a directory only once it is written.
        return m_file.seek(4) && m_file.write(reinterpret_cast<const char*>(pointer.data()), 4) == 4;
    }

    QFile m_file;
    int m_width;
    int m_height;
    int m_dpi;
    int m_rows = 0;
    std::vector<unsigned char> m_strip;
    std::vector<quint32> m_offsets;
    std::vector<quint32> m_counts;
    bool m_ok = false;
};

// ---- JPEG through libjpeg, whose errors come back by longjmp ----

struct JpegError {
    // Must stay first: onJpegError casts libjpeg's pointer to it back to JpegError.
    jpeg_error_mgr manager;
    std::jmp_buf jump;
};

// libjpeg forbids error_exit to return. Each helper below sets its own jump target, as jumping
// into a function that has returned is undefined.
void onJpegError(j_common_ptr info)
{
    std::longjmp(reinterpret_cast<JpegError*>(info->err)->jump, 1);
}

// Plain C state only: libjpeg's error jump must not skip a destructor.
struct JpegState {
    jpeg_compress_struct info;
    JpegError error;
    FILE* file = nullptr;
    bool started = false;
};

// On failure s keeps whatever was opened, and ~JpegFile releases it.
bool jpegStart(JpegState* s, const char* path, int width, int height, int dpi)
{
    s->info.err = jpeg_std_error(&s->error.manager);
    s->error.manager.error_exit = onJpegError;
    if (setjmp(s->error.jump))
        return false;
    jpeg_create_compress(&s->info);
    s->started = true;
    s->file = std::fopen(path, "wb");
    if (!s->file)
        return false;
    jpeg_stdio_dest(&s->info, s->file);
    s->info.image_width = JDIMENSION(width);
    s->info.image_height = JDIMENSION(height);
    s->info.input_components = 3;
    s->info.in_color_space = JCS_RGB;
    // Reads the colour space set above and resets quality and density, so those follow.
    jpeg_set_defaults(&s->info);
    jpeg_set_quality(&s->info, 75, TRUE);
    s->info.density_unit = 1;
    s->info.X_density = UINT16(dpi);
    s->info.Y_density = UINT16(dpi);
    jpeg_start_compress(&s->info, TRUE);
    return true;
}

bool jpegRows(JpegState* s, const unsigned char* rgb, int count, int width)
{
    if (setjmp(s->error.jump))
        return false;
    for (int i = 0; i < count; ++i) {
        JSAMPROW row = const_cast<JSAMPROW>(rgb + size_t(i) * size_t(width) * 3);
        jpeg_write_scanlines(&s->info, &row, 1);
    }
    return true;
}

// libjpeg raises an error here when fewer rows than image_height were written.
bool jpegFinish(JpegState* s)
{
    if (setjmp(s->error.jump))
        return false;
    jpeg_finish_compress(&s->info);
    return true;
}

class JpegFile final : public RowImageFile {
public:
    JpegFile(const QString& path, int width, int height, int dpi) : m_width(width)
    {
        const QByteArray name = QFile::encodeName(path);
        m_ok = jpegStart(&m_state, name.constData(), width, height, dpi);
    }
    ~JpegFile() override
    {
        if (m_state.started)
            jpeg_destroy_compress(&m_state.info);
        if (m_state.file)
            std::fclose(m_state.file);
    }
    // info.err points into this very object, and the file has one owner, so copies must not exist.
    JpegFile(const JpegFile&) = delete;
    JpegFile& operator=(const JpegFile&) = delete;

    bool open() const { return m_ok; }

    bool writeRows(const unsigned char* rgb, int count) override
    {
        m_ok = m_ok && jpegRows(&m_state, rgb, count, m_width);
        return m_ok;
    }

    bool finish() override
    {
        m_ok = m_ok && jpegFinish(&m_state);
        if (m_state.file) {
            // fclose stands first so that it runs after a failure too; buffered bytes may reach
            // the disk only here, so its result counts.
            m_ok = std::fclose(m_state.file) == 0 && m_ok;
            m_state.file = nullptr;
        }
        return m_ok;
    }

private:
    JpegState m_state{};
    int m_width;
    bool m_ok = false;
};

// A writer that failed to start is destroyed here and becomes null.
template <typename File> std::unique_ptr<RowImageFile> opened(std::unique_ptr<File> file)
{
    return file->open() ? std::move(file) : nullptr;
}

} // namespace

std::unique_ptr<RowImageFile> openRowImageFile(const QString& format, const QString& path, int width, int height,
                                               int dpi)
{
    // Also keeps width * 3 within an int for every format.
    if (width <= 0 || height <= 0 || width > 65500 || height > 65500)
        return nullptr;
    if (format == QLatin1String("jpg"))
        return opened(std::make_unique<JpegFile>(path, width, height, dpi));
    if (format == QLatin1String("bmp"))
        return opened(std::make_unique<BmpFile>(path, width, height, dpi));
    if (format == QLatin1String("tiff"))
        return opened(std::make_unique<TiffFile>(path, width, height, dpi));
    return nullptr;
}

} // namespace ravelith
