#pragma once
// The project request form: one page listing a saved project's identifying data (part, file names,
// size, checksum, save time, keys, options) with the liability notices and the signature lines, for
// the customer and the maker's representative to check and sign. It is laid out on a grid of
// character cells of the form font; one drawing routine renders it on any painter and serves every
// output: the preview, the printer and the PDF file. Its texts are English only.
#include <burnix/engine.h>

#include <QFont>
#include <QSizeF>
#include <QString>

class QPagedPaintDevice;
class QPainter;

namespace RequestForm {

// The form's height in cells: the preview's drawing surface is this tall.
inline constexpr int kRows = 75;
// Its width in cells: the table's right edge at 95 and a margin.
inline constexpr int kColumns = 100;

// The form font: "Courier New" at 9 points (12 units of 1/96 inch) where installed, else the
// system's fixed-pitch font. Never a proportional one: the form's columns would not line up.
QFont FormFont();

// One grid cell in the font: the width and the height of the character "0".
QSizeF CellOf(const QFont& font);

// Draws the whole form with the painter's current font and pen: texts with their top left corner at
// their cell, lines from cell to cell, with `a` and `b` the cell's width and height. A value longer
// than its cell or line (To, From, Part No, the file names) is cut with an ellipsis at its end. Positions are
// truncated to whole units of the painter's coordinates. `part` is the catalogue entry of the
// record's part.
void DrawRequestForm(QPainter& painter, const JobRecord& record, const BodyInfo& part, qreal a, qreal b);

// The form as one page of a printer or a PDF writer: one unit is 1/96 inch, scaled to the device's
// resolution. False when the device could not be painted on or finished.
bool PaintFormPage(QPagedPaintDevice& device, const QFont& font, const JobRecord& record, const BodyInfo& part);

// True when both paths name one existing file (the same device and inode), however each is written:
// another name, a relative path, a symbolic or a hard link. False when either does not exist.
bool IsSameFile(const QString& path, const QString& other);

// Writes the form as a one-page PDF (A4), through a temporary file beside `path` renamed into place,
// so a failure leaves a file already there as it was. False with the reason in `error`.
bool WriteFormPdf(const QString& path, const JobRecord& record, const BodyInfo& part, QString* error = nullptr);

}  // namespace RequestForm
