#pragma once
// What the processing-rule editor decides without its window: the synonym line count,
// the shown watermark position, synonym files read and written, the logo preview over a
// chessboard at the layer opacity, and the help texts of its pages.
#include <QImage>
#include <QString>
#include <QVariant>

namespace mk {

// Lines of the synonym memo as the count label shows them: an empty memo has 0 lines
// and a final line break starts no further line.
int SynonymLineCount(const QString& memoText);
// The watermark position shown for a stored imgwz: 1..9, anything else 5 ("正中").
int ShownWatermarkPosition(const QVariant& imgwz);
// The caption of a position 1..9.
QString WatermarkPositionName(int position);

// A synonym file as text: refused over 32 MB; strict UTF-8 holding non-ASCII bytes is
// read as UTF-8, anything else as GBK. Line breaks come back as CR LF.
bool ReadSynonymFile(const QString& path, QString* text, QString* error = nullptr);
// Writes the memo's lines as GBK, each ended by CR LF.
bool WriteSynonymFile(const QString& path, const QString& text, QString* error = nullptr);

// The logo over a grey/white chessboard at opacity alpha (0 transparent .. 255 solid),
// in an image of the logo's size (empty when the logo is null).
QImage WatermarkPreview(const QImage& logo, int alpha);

// Help popup texts of the editor: "keywords", "sensitive", "synonyms", "usenum",
// "shuffle", "watermark". The title in *title.
QString MgHelpText(const QString& which, QString* title);

}  // namespace mk
