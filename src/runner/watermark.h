#pragma once
// The picture watermark: after an attachment is saved, the processing rule's mark
// picture is drawn onto it at one of nine places with the rule's opacity, and the
// picture is saved in place in its own format (JPEG at the quality it had). A failed
// watermark never fails the article: the caller logs the warning of the code.
#include "common/records.h"

#include <QString>

namespace mk {

enum WatermarkResult {
    WatermarkDone = 0,         // done, or nothing to do
    WatermarkNoMarkFile = 1,   // "警告：水印参数不全"
    WatermarkNoPicture = 2,    // "警告：找不到需要加水印的图片"
    WatermarkMarkMissing = 3,  // "警告：找不到水印标志图片"
    WatermarkBadPicture = 4,   // "警告：图片格式异常，无法加水印"
    WatermarkBadMark = 5,      // "警告：水印标志图片格式异常，无法加水印"
    WatermarkFailed = 6,       // "警告：水印处理失败"
};

// The warning the attachment step logs for a code (empty for WatermarkDone).
QString WatermarkWarning(int code);

// Where the mark goes: position 1-9 (any other value centres it) on a picture of
// w0 x h0 with a mark of w1 x h1; halves truncate toward zero.
void WatermarkPlace(int imgwz, int w0, int h0, int w1, int h1, int* x, int* y);

// Estimated JPEG quality (1-100) of a JPEG file's bytes from its luminance quantisation
// table; -1 when there is none.
int EstimateJpegQuality(const QByteArray& jpeg);

int WatermarkImage(const TRDataFile& article, const QString& path);

}  // namespace mk
