// GIF89a encoder: palette from the toolkit's 8-bit conversion, LZW with variable code
// width and clear codes when the table is full.
#include "runner/gif_writer.h"

#include <QByteArray>
#include <unordered_map>
#include <vector>

namespace mk {

namespace {

class BitWriter {
public:
    explicit BitWriter(QByteArray& out) : out_(out) {}
    void Put(int code, int width) {
        // Each code is stored above the bits still pending, lowest bit first: 3 pending bits plus
        // a 9-bit code make 12, so one byte goes out and 4 bits stay.
        acc_ |= static_cast<uint32_t>(code) << bits_;
        bits_ += width;
        while (bits_ >= 8) {
            Byte(static_cast<char>(acc_ & 0xFF));
            acc_ >>= 8;
            bits_ -= 8;
        }
    }
    // Call once after the last code: a partial byte is sent with zero high bits, then the last
    // sub-block and a zero-length terminator block.
    void Finish() {
        if (bits_ > 0) Byte(static_cast<char>(acc_ & 0xFF));
        acc_ = 0;
        bits_ = 0;
        FlushBlock();
        out_.append('\0');  // block terminator
    }

private:
    void Byte(char b) {
        block_.append(b);
        // A sub-block holds at most 255 bytes because its length prefix is a single byte.
        if (block_.size() == 255) FlushBlock();
    }
    void FlushBlock() {
        if (block_.isEmpty()) return;
        out_.append(static_cast<char>(block_.size()));
        out_.append(block_);
        block_.clear();
    }
    QByteArray& out_;
    QByteArray block_;
    uint32_t acc_ = 0;
    int bits_ = 0;
};

// GIF words are 16 bits, low byte first.
void PutWord(QByteArray& out, int v) {
    out.append(static_cast<char>(v & 0xFF));
    out.append(static_cast<char>((v >> 8) & 0xFF));
}

// Table keys are (prefix code << 8 | next byte). Codes below clear are the pixel values
// themselves, so only strings of two or more pixels get entries.
void Lzw(QByteArray& out, const std::vector<uint8_t>& pixels, int minCodeSize) {
    out.append(static_cast<char>(minCodeSize));
    BitWriter bits(out);
    // For minCodeSize 2: clear is 4, end is 5, the first free code is 6 and codes start 3 bits
    // wide.
    const int clear = 1 << minCodeSize;
    const int end = clear + 1;
    std::unordered_map<uint32_t, int> table;
    int next = end + 1;
    int width = minCodeSize + 1;
    bits.Put(clear, width);
    if (pixels.empty()) {
        bits.Put(end, width);
        bits.Finish();
        return;
    }
    // prefix is the code of the longest string matched so far.
    int prefix = pixels[0];
    for (size_t i = 1; i < pixels.size(); ++i) {
        const uint8_t c = pixels[i];
        const uint32_t key = (static_cast<uint32_t>(prefix) << 8) | c;
        const auto it = table.find(key);
        if (it != table.end()) {
            prefix = it->second;
            continue;
        }
        bits.Put(prefix, width);
        // 4096 is the 12-bit code limit; once it is reached, a clear is written at the current
        // width and the table starts over.
        if (next < 4096) {
            table.emplace(key, next++);
            // The reader adds its entries one code behind: widen once the code just
            // assigned no longer fits.
            if (next > (1 << width) && width < 12) ++width;
        } else {
            bits.Put(clear, width);
            table.clear();
            next = end + 1;
            width = minCodeSize + 1;
        }
        // The unmatched pixel starts the next string.
        prefix = c;
    }
    bits.Put(prefix, width);
    bits.Put(end, width);
    bits.Finish();
}

}  // namespace

QByteArray EncodeGif(const QImage& image) {
    if (image.isNull()) return QByteArray();
    QImage indexed = image.convertToFormat(QImage::Format_Indexed8, Qt::DiffuseDither | Qt::ThresholdAlphaDither);
    QList<QRgb> colours = indexed.colorTable();
    // An empty colour table gets one black entry, so the size loop and the written table stay
    // valid.
    if (colours.isEmpty()) colours.append(qRgb(0, 0, 0));
    int transparent = -1;
    // The first entry with alpha under 128 becomes the single transparent index.
    for (int i = 0; i < colours.size(); ++i)
        if (qAlpha(colours[i]) < 128) {
            transparent = i;
            break;
        }
    // The table size is the smallest power of two covering the colours, at least 2: 5 colours give
    // 3 bits and 8 entries, padded with black.
    int bitsPerEntry = 1;
    while ((1 << bitsPerEntry) < colours.size()) ++bitsPerEntry;
    const int tableSize = 1 << bitsPerEntry;

    QByteArray out("GIF89a");
    PutWord(out, indexed.width());
    PutWord(out, indexed.height());
    // 0x80 marks a global table; colour resolution and size are both bitsPerEntry-1, so 8 entries
    // give 0xA2.
    out.append(static_cast<char>(0x80 | ((bitsPerEntry - 1) << 4) | (bitsPerEntry - 1)));
    out.append('\0');  // background colour
    out.append('\0');  // aspect
    for (int i = 0; i < tableSize; ++i) {
        const QRgb c = i < colours.size() ? colours[i] : qRgb(0, 0, 0);
        out.append(static_cast<char>(qRed(c)));
        out.append(static_cast<char>(qGreen(c)));
        out.append(static_cast<char>(qBlue(c)));
    }
    if (transparent >= 0) {
        // Graphic control extension: flag 1 says a transparent index follows, delay 0, then the
        // index and a terminator.
        out.append("\x21\xF9\x04", 3);
        out.append('\x01');
        PutWord(out, 0);
        out.append(static_cast<char>(transparent));
        out.append('\0');
    }
    // Image descriptor: placed at 0,0 at full size, no local table, not interlaced.
    out.append('\x2C');
    PutWord(out, 0);
    PutWord(out, 0);
    PutWord(out, indexed.width());
    PutWord(out, indexed.height());
    out.append('\0');
    std::vector<uint8_t> pixels;
    pixels.reserve(static_cast<size_t>(indexed.width()) * static_cast<size_t>(indexed.height()));
    // Scan lines may be padded, so only width bytes are copied per row.
    for (int y = 0; y < indexed.height(); ++y) {
        const uchar* line = indexed.constScanLine(y);
        pixels.insert(pixels.end(), line, line + indexed.width());
    }
    // GIF requires a minimum code size of at least 2, even for a 2-colour table.
    Lzw(out, pixels, std::max(2, bitsPerEntry));
    out.append('\x3B');
    return out;
}

}  // namespace mk
