// Picture watermark with the toolkit's image classes; the result is written beside the
// picture and renamed over it, so a failed save never truncates the original.
#include "runner/watermark.h"

#include "runner/gif_writer.h"
#include "text/texthelpers.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>

namespace mk {

namespace {

// The standard luminance quantisation table at quality 50, in the zig-zag order in which
// JPEG files store it.
constexpr int kStdLuminanceZigzag[64] = {
    16, 11, 12, 14, 12, 10, 16, 14, 13, 14, 18, 17, 16, 19, 24, 40,
    26, 24, 22, 22, 24, 49, 35, 37, 29, 40, 58, 51, 61, 60, 57, 51,
    56, 55, 64, 72, 92, 78, 64, 68, 87, 69, 55, 56, 80, 109, 81, 87,
    95, 98, 103, 104, 103, 62, 77, 113, 121, 112, 100, 120, 92, 101, 103, 99};

// The extension is taken from the file name only, so a dot in a folder name is ignored.
// "a.b/photo.JPG" gives ".jpg", and "a.b/photo" gives an empty string.
QString ExtensionOf(const QString& path) {
    const QString name = QFileInfo(path).fileName();
    const qsizetype dot = name.lastIndexOf('.');
    return dot < 0 ? QString() : name.mid(dot).toLower();
}

}  // namespace

// Any code outside 1 to 6 gives an empty string.
QString WatermarkWarning(int code) {
    switch (code) {
    case WatermarkNoMarkFile: return QStringLiteral("警告：水印参数不全");
    case WatermarkNoPicture: return QStringLiteral("警告：找不到需要加水印的图片");
    case WatermarkMarkMissing: return QStringLiteral("警告：找不到水印标志图片");
    case WatermarkBadPicture: return QStringLiteral("警告：图片格式异常，无法加水印");
    case WatermarkBadMark: return QStringLiteral("警告：水印标志图片格式异常，无法加水印");
    case WatermarkFailed: return QStringLiteral("警告：水印处理失败");
    default: return QString();
    }
}

// Positions form a 3x3 grid read row by row: 1 to 3 top, 4 and 6 middle, 7 to 9 bottom; 5 and any
// other value centre the mark. A 400x300 picture with a 101x50 mark gives dx 299 and dy 250.
// Position 9 gives (299, 250) and position 5 gives (149, 125). A mark larger than the picture
// gives negative offsets.
void WatermarkPlace(int imgwz, int w0, int h0, int w1, int h1, int* x, int* y) {
    const int dx = w0 - w1;
    const int dy = h0 - h1;
    int px = dx / 2, py = dy / 2;  // C++ division truncates toward zero
    switch (imgwz) {
    case 1: px = 0; py = 0; break;
    case 2: px = dx / 2; py = 0; break;
    case 3: px = dx; py = 0; break;
    case 4: px = 0; py = dy / 2; break;
    case 6: px = dx; py = dy / 2; break;
    case 7: px = 0; py = dy; break;
    case 8: px = dx / 2; py = dy; break;
    case 9: px = dx; py = dy; break;
    default: break;
    }
    *x = px;
    *y = py;
}

// Walks the marker segments after the start-of-image bytes to the first table with id 0. It
// returns -1 at the scan or end marker, when a segment runs past the data, or when a non-0xFF byte
// stands where a marker should be.
int EstimateJpegQuality(const QByteArray& jpeg) {
    const auto* p = reinterpret_cast<const unsigned char*>(jpeg.constData());
    const qsizetype n = jpeg.size();
    if (n < 4 || p[0] != 0xFF || p[1] != 0xD8) return -1;
    qsizetype i = 2;
    while (i + 4 <= n) {
        if (p[i] != 0xFF) return -1;
        const unsigned char marker = p[i + 1];
        if (marker == 0xD9 || marker == 0xDA) break;  // end, or start of scan
        // The segment length is big-endian and counts its own two bytes but not the marker, so the
        // next marker sits at i + 2 + len.
        const int len = (p[i + 2] << 8) | p[i + 3];
        if (len < 2 || i + 2 + len > n) return -1;
        if (marker == 0xDB) {
            qsizetype q = i + 4;
            const qsizetype end = i + 2 + len;
            while (q < end) {
                // The first byte of each table holds the precision in its high nibble (nonzero
                // means 16-bit entries, 128 bytes) and the table id in its low nibble.
                const int precision = p[q] >> 4;
                const int id = p[q] & 0x0F;
                const qsizetype size = precision ? 128 : 64;
                if (q + 1 + size > end) return -1;
                if (id == 0) {
                    double sum = 0, stdSum = 0;
                    for (int k = 0; k < 64; ++k) {
                        sum += precision ? ((p[q + 1 + 2 * k] << 8) | p[q + 2 + 2 * k]) : p[q + 1 + k];
                        stdSum += kStdLuminanceZigzag[k];
                    }
                    // scale is the table's sum as a percentage of the standard table's sum, and it
                    // is mapped back to a quality. Scale 50 gives 75, scale 100 gives 50, scale
                    // 200 gives 25.
                    const double scale = sum * 100.0 / stdSum;
                    double quality = scale <= 100.0 ? (200.0 - scale) / 2.0 : 5000.0 / scale;
                    const int rounded = static_cast<int>(quality + 0.5);
                    // Rounding to nearest and clamping keep very fine or very coarse tables within
                    // 1 to 100.
                    return std::clamp(rounded, 1, 100);
                }
                q += 1 + size;
            }
        }
        i += 2 + len;
    }
    return -1;
}

// The check order fixes which code comes back. Watermarking switched off or a non-picture
// extension returns Done before any file is touched. After that come a missing mark name, a
// missing picture, then a missing mark file.
int WatermarkImage(const TRDataFile& article, const QString& path) {
    const TRDataKey& key = article.Key;
    if (!key.imgmark) return WatermarkDone;
    const QString ext = ExtensionOf(path);
    if (ext.isEmpty() || !ContainsAnyKeyword(ext, u".jpg .jpeg .gif .bmp .png")) return WatermarkDone;
    if (key.imgmarkfilename.isEmpty()) return WatermarkNoMarkFile;
    if (!QFileInfo(path).isFile()) return WatermarkNoPicture;
    if (!QFileInfo(key.imgmarkfilename).isFile()) return WatermarkMarkMissing;

    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) return WatermarkBadPicture;
    // The bytes are read once, so the quality estimate uses the same data the picture was decoded
    // from.
    const QByteArray original = in.readAll();
    in.close();
    QBuffer source;
    source.setData(original);
    QImageReader reader(&source);
    const QByteArray format = reader.format();
    // An animated picture keeps all its frames: it is left as it is.
    if (reader.supportsAnimation() && reader.imageCount() > 1) return WatermarkDone;
    QImage picture = reader.read();
    if (picture.isNull()) return WatermarkBadPicture;
    // Only a JPEG gets an estimated quality; -1 leaves the writer's default.
    const int quality = format == "jpeg" ? EstimateJpegQuality(original) : -1;

    QImageReader markReader(key.imgmarkfilename);
    const QImage mark = markReader.read();
    if (mark.isNull()) return WatermarkBadMark;

    const int w0 = picture.width(), h0 = picture.height();
    const int w1 = mark.width(), h1 = mark.height();
    // The picture must be at least logow times the mark's width and logoh times its height; a
    // smaller picture is left unmarked and counts as done. With logow 2 and a 100-wide mark, a
    // 199-wide picture is skipped.
    if (w0 < static_cast<int>(w1 * key.logow) || h0 < static_cast<int>(h1 * key.logoh)) return WatermarkDone;
    int x = 0, y = 0;
    WatermarkPlace(key.imgwz, w0, h0, w1, h1, &x, &y);

    // The alpha channel is kept only when the picture already had one.
    QImage merged = picture.convertToFormat(picture.hasAlphaChannel() ? QImage::Format_ARGB32_Premultiplied
                                                                       : QImage::Format_RGB32);
    {
        // The painter is scoped so that painting ends before the image is saved.
        QPainter painter(&merged);
        if (!painter.isActive()) return WatermarkFailed;
        // imgalpha is clamped to 0 to 255 and mapped to an opacity; 128 gives about 0.5.
        painter.setOpacity(std::clamp(key.imgalpha, 0, 255) / 255.0);
        painter.drawImage(x, y, mark);  // clipped to the picture's own area
    }

    QSaveFile out(path);  // written beside the picture, renamed over it on commit
    if (!out.open(QIODevice::WriteOnly)) return WatermarkFailed;
    bool written = false;
    // GIF is written by EncodeGif. Other formats go through the image writer, which falls back to
    // PNG when the reader reported no format.
    if (format == "gif") {
        const QByteArray gif = EncodeGif(merged);
        written = !gif.isEmpty() && out.write(gif) == gif.size();
    } else {
        QImageWriter writer(&out, format.isEmpty() ? QByteArray("png") : format);
        if (quality > 0) writer.setQuality(quality);
        // JPEG has no alpha, so the merged image is flattened to RGB32 first.
        written = writer.write(format == "jpeg" ? merged.convertToFormat(QImage::Format_RGB32) : merged);
    }
    // cancelWriting drops the temporary file, which leaves the original picture as it was.
    if (!written) {
        out.cancelWriting();
        return WatermarkFailed;
    }
    // A failed rename on commit is also reported as WatermarkFailed.
    return out.commit() ? WatermarkDone : WatermarkFailed;
}

}  // namespace mk
