/*
 * Lays out the project request form on a grid of character cells and renders it through one
 * routine, used on screen, on paper and in PDF. FormFont picks a fixed-pitch font and CellOf
 * measures its cell. DrawRequestForm multiplies cell coordinates by that cell size, so the caller
 * sets the same font on the painter before calling it. PaintFormPage wraps the drawing for paged
 * devices at 96 units per inch. WriteFormPdf renders the page into memory first and only then
 * writes the file; IsSameFile lets callers refuse to write over a file reached under another name.
 */
#include "app/dialogs/request_form.h"

#include "app/shell/options_panel.h"
#include "app/support/record_fields.h"
#include "common/atomic_file.h"
#include "common/codepage.h"

#include <QBuffer>
#include <QFile>
#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>

#include <filesystem>
#include <span>
#include <system_error>
#include <string>

namespace RequestForm {
namespace {

const QString kNotAvailable = QStringLiteral("NA");
// Shown as both the label and the value of an unused slot.
const QString kDash = QString(QChar(0x2014));

// 9 points at 96 units per inch.
constexpr int kFontPixels = 12;

const char* const kNotice[] = {
    "1.  Please help confirm if the above code information is the same as the one",
    "    you offered before.",
    "2.  vantrox only provides the MCU (HW) and device programming service. vantrox",
    "    won't bear any responsibility if the content of code infringes upon any",
    "    Intellectual Property.",
    "3.  vantrox shall have, at its sole discretion, the right to settle or defend",
    "    any suit. Purchaser shall provide vantrox with adequate information,",
    "    assistance and collaboration as may be necessary in the settlement or",
    "    defense of a suit.",
};

QString textOf(const char* utf8) { return QString::fromUtf8(utf8 ? utf8 : ""); }

// Uppercase hex, zero-padded to at least `digits`; a longer value is not cut.
QString hex(uint32_t value, int digits)
{
    return QStringLiteral("%1").arg(value, digits, 16, QLatin1Char('0')).toUpper();
}

// A name right-aligned in `width` characters before " :", as the option rows label their values.
QString rowLabel(const QString& name, int width) { return QStringLiteral("%1 :").arg(name, width); }

// Byte 0 is added to 2000, and each later byte prints as two zero-padded decimal digits, in the
// order of the separators.
QString saveTimeText(const uint8_t (&t)[6])
{
    return QStringLiteral("%1/%2/%3 %4:%5:%6")
        .arg(t[0] + 2000)
        .arg(t[1], 2, 10, QLatin1Char('0'))
        .arg(t[2], 2, 10, QLatin1Char('0'))
        .arg(t[3], 2, 10, QLatin1Char('0'))
        .arg(t[4], 2, 10, QLatin1Char('0'))
        .arg(t[5], 2, 10, QLatin1Char('0'));
}

// Most significant byte first, two digits each: 0x0A1B2C3D gives "0A-1B-2C-3D".
QString randomKeyText(uint32_t key)
{
    return QStringLiteral("%1-%2-%3-%4")
        .arg(hex(key >> 24 & 0xFF, 2), hex(key >> 16 & 0xFF, 2), hex(key >> 8 & 0xFF, 2), hex(key & 0xFF, 2));
}

// Same scheme for the two bytes of the key: 0x12AB gives "12-AB".
QString atpgKeyText(uint16_t key) { return QStringLiteral("%1-%2").arg(hex(key >> 8 & 0xFF, 2), hex(key & 0xFF, 2)); }

// Label and value texts of one option line, which DrawRequestForm draws at fixed column offsets.
struct Row {
    QString label;
    QString value;
};

// The label is right-aligned in 15 characters, so "Size" becomes 11 spaces, "Size" and " :"; a
// longer name keeps all its characters.
Row valueRow(const BodyValueItem& item, uint32_t value)
{
    const QString name = textOf(item.name);
    // An unused slot keeps its line, showing dashes in both columns.
    if (name == kNotAvailable) return {rowLabel(kDash, 15), kDash};
    // A value beyond the row's list shows as the number it is.
    return {rowLabel(name, 15), COptionsPanel::valueText(item, value, QString::number(value))};
}

// Labels are 8 characters wide; a set flag shows "V" and a clear one nothing.
Row flagRow(const BodyOptionItem& item, uint32_t flag)
{
    const QString name = textOf(item.name);
    if (name == kNotAvailable) return {rowLabel(kDash, 8), kDash};
    return {rowLabel(name, 8), flag != 0 ? QStringLiteral("V") : QString()};
}

// Asks what the font resolves to on this system rather than what was requested, because Qt
// silently substitutes a missing family.
bool fixedPitch(const QFont& font) { return QFontInfo(font).fixedPitch(); }

}  // namespace

// Tries three sources in turn, each set to 12 pixels, and returns the first whose resolved font is
// fixed pitch; if none passes, the last candidate tried is returned.
QFont FormFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setStyleHint(QFont::TypeWriter);
    font.setPixelSize(kFontPixels);
    if (fixedPitch(font)) return font;
    font = QFontDatabase::systemFont(QFontDatabase::FixedFont);
    font.setPixelSize(kFontPixels);
    if (fixedPitch(font)) return font;
    // Some platforms name a proportional font as their fixed one: take any installed fixed-pitch family.
    for (const QString& family : QFontDatabase::families()) {
        if (!QFontDatabase::isFixedPitch(family)) continue;
        font = QFont(family);
        font.setPixelSize(kFontPixels);
        if (fixedPitch(font)) return font;
    }
    return font;
}

// Width is the advance of "0", the same for every character in a fixed-pitch font; height is the
// font's line height, ascent plus descent.
QSizeF CellOf(const QFont& font)
{
    const QFontMetricsF metrics(font);
    return {metrics.horizontalAdvance(QLatin1Char('0')), metrics.height()};
}

void DrawRequestForm(QPainter& painter, const JobRecord& record, const BodyInfo& part, qreal a, qreal b)
{
    // Metrics of the font the caller set, which should be the font that `a` and `b` were measured
    // from.
    const QFontMetricsF metrics(painter.font());
    const qreal ascent = metrics.ascent();
    // Positions truncate toward zero: with `a` at 7.2, column 21 gives 151, not 151.2.
    const auto x = [a](qreal cells) { return static_cast<int>(cells * a); };
    const auto y = [b](qreal cells) { return static_cast<int>(cells * b); };
    const auto text = [&](qreal cx, qreal cy, const QString& shown) {
        // drawText puts the baseline at the point, so adding the ascent puts the text's top on the
        // cell row.
        painter.drawText(QPointF(x(cx), y(cy) + ascent), shown);
    };
    // A text that ends before column `right`: a longer one is cut with an ellipsis.
    const auto bounded = [&](qreal cx, qreal cy, const QString& shown, qreal right) {
        // The allowed width is in painter units: from column 21 to 50 with `a` at 7.2, it is 29
        // cells, or 208.8 units.
        text(cx, cy, metrics.elidedText(shown, Qt::ElideRight, (right - cx) * a));
    };
    const auto line = [&](qreal x1, qreal y1, qreal x2, qreal y2) { painter.drawLine(x(x1), y(y1), x(x2), y(y2)); };

    text(40, 4, QStringLiteral("vantrox ZAV3.0 Request Form v1.2"));
    const std::pair<const char*, const char*> heads[] = {
        {"To      :", record.formTo}, {"From    :", record.formFrom}, {"Part No :", record.formPartNo}};
    // Header rows at 7, 9 and 11, each underlined one row lower from column 20 to 50.
    for (int i = 0; i < 3; ++i) {
        const int row = 7 + 2 * i;
        text(10, row, QString::fromLatin1(heads[i].first));
        bounded(21, row, textOf(heads[i].second), 50);
        line(20, row + 1, 50, row + 1);
    }

    // The table: a frame, the column divider and row lines of the upper part, cell dividers in the
    // rows that hold two items.
    line(13, 13.5, 95, 13.5);
    line(95, 13.5, 95, 45.5);
    line(95, 45.5, 13, 45.5);
    line(13, 45.5, 13, 13.5);
    // The divider between labels and values runs only down to row 29.5; the option area below has
    // none.
    line(33, 13.5, 33, 29.5);
    // Eight lines, at 15.5, 17.5 and so on to 29.5, separate the item rows 14 to 28.
    for (qreal rowLine = 15.5; rowLine <= 29.5; rowLine += 2) line(13, rowLine, 95, rowLine);
    // Rows 22, 24 and 26 hold two items each, split by the dividers at columns 54 and 74.
    for (qreal top : {21.5, 23.5, 25.5}) {
        line(54, top, 54, top + 2);
        line(74, top, 74, top + 2);
    }

    // A label and its value in a table cell that ends at column `right`.
    const auto item = [&](qreal cx, qreal cy, const char* label, const QString& value, qreal right = 95) {
        text(cx, cy, QString::fromLatin1(label));
        bounded(cx + 19, cy, value, right - 0.5);
    };
    item(15, 14, "MCU Body", textOf(part.partName));
    item(15, 16, "ZAV File Name", textOf(record.zavPath));
    item(15, 18, "Code File Name", textOf(record.codeFileName));
    item(15, 20, "ISP Code Name", textOf(record.ispCodePath));
    item(15, 22, "Code Size", QString::number(record.codeLength), 54);
    item(56, 22, "Code Checksum", QStringLiteral("0x%1").arg(hex(record.codeChecksum, 4)));
    item(15, 24, "ZAV Save Time", saveTimeText(record.saveTime), 54);
    item(56, 24, "Random Key", randomKeyText(record.randomKey));
    item(15, 26, "Customer ID", hex(record.customerId, 2), 54);
    item(56, 26, "ATPG Key", atpgKeyText(record.atpgKey));
    // The row appears only when the part's entry sets customerStringFlag to 1; otherwise row 28
    // stays empty.
    if (part.customerStringFlag == 1) {
        const QByteArray bytes = paddedBytes(record.customerString);
        item(15, 28, "Customer String",
             QString::fromStdString(burnix::fromFileCodepage(std::string_view(bytes.constData(), bytes.size()))));
    }

    text(15, 30, QStringLiteral("Option"));
    // The first three value slots run down column 17 from row 32, and every later slot is placed
    // at column 58, row 32; each value sits 18 columns right, one past the 17-character label.
    for (int k = 0; k < BURNIX_VALUE_SLOTS; ++k) {
        const Row row = valueRow(part.valueItems[k], record.valueOptions[k]);
        const qreal cx = k < 3 ? 17 : 58;
        const qreal cy = k < 3 ? 32 + k : 32;
        text(cx, cy, row.label);
        text(cx + 18, cy, row.value);
    }
    // The flags follow the same scheme: the first seven fill column 27, rows 36 to 42, the rest go
    // to column 68, row 36, and each value sits one column past the 10-character label.
    for (int j = 0; j < BURNIX_OPTION_SLOTS; ++j) {
        const Row row = flagRow(part.optionItems[j], record.optionFlags[j]);
        const qreal cx = j < 7 ? 27 : 68;
        const qreal cy = j < 7 ? 36 + j : 36;
        text(cx, cy, row.label);
        text(cx + 11, cy, row.value);
    }
    // Divider between the two flag columns, rows 35.5 to 43.5.
    line(54, 35.5, 54, 43.5);

    text(10, 48, QStringLiteral("Liability :"));
    // Nine notice lines on rows 50 to 58, drawn as they stand.
    for (int i = 0; i < 9; ++i) text(10, 50 + i, QString::fromLatin1(kNotice[i]));

    const std::pair<int, const char*> signatures[] = {{61, "Customer's approved    :"},
                                                      {63, "vantrox representative :"}};
    // Rows 61 and 63 each get a signature line from column 35 to 55 and a date line from 64 to 84,
    // one row below the text.
    for (const auto& [row, who] : signatures) {
        text(10, row, QString::fromLatin1(who));
        line(35, row + 1, 55, row + 1);
        text(57, row, QStringLiteral("Date :"));
        line(64, row + 1, 84, row + 1);
    }
}

bool PaintFormPage(QPagedPaintDevice& device, const QFont& font, const JobRecord& record, const BodyInfo& part)
{
    QPainter painter;
    // A device that cannot be painted on gives false before anything is drawn.
    if (!painter.begin(&device)) return false;
    // The scale makes one unit 1/96 inch on any device, so the 12-pixel font and its cell keep
    // their physical size.
    painter.scale(device.logicalDpiX() / 96.0, device.logicalDpiY() / 96.0);
    painter.setFont(font);
    painter.setPen(QPen(Qt::black, 1));
    const QSizeF cell = CellOf(font);
    DrawRequestForm(painter, record, part, cell.width(), cell.height());
    // end() tells whether the page was finished, so its result is the function's result.
    return painter.end();
}

bool IsSameFile(const QString& path, const QString& other)
{
    // An empty path on either side gives false without asking the file system.
    if (path.isEmpty() || other.isEmpty()) return false;
    // The error_code form of equivalent does not throw; a missing file or another failure sets the
    // error, and the result is false.
    std::error_code error;
    return std::filesystem::equivalent(std::filesystem::path(QFile::encodeName(path).toStdString()),
                                       std::filesystem::path(QFile::encodeName(other).toStdString()), error) &&
           !error;
}

bool WriteFormPdf(const QString& path, const JobRecord& record, const BodyInfo& part, QString* error)
{
    // The whole PDF is built in memory, so the target is not touched until the page has been
    // drawn.
    QBuffer pdf;
    pdf.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&pdf);
        writer.setCreator(QStringLiteral("Burnix_AP"));
        writer.setTitle(QStringLiteral("ZAV Request Form"));
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        // A drawing failure returns before any file is written.
        if (!PaintFormPage(writer, FormFont(), record, part)) {
            if (error) *error = QStringLiteral("the PDF could not be drawn");
            return false;
        }
    }
    const QByteArray& bytes = pdf.data();
    std::string reason;
    const std::filesystem::path target(QFile::encodeName(path).toStdString());
    // The reason reported by writeFileAtomically is passed back in `error` unchanged.
    if (!burnix::writeFileAtomically(
            target, std::span(reinterpret_cast<const uint8_t*>(bytes.constData()), static_cast<size_t>(bytes.size())),
            &reason)) {
        if (error) *error = QString::fromStdString(reason);
        return false;
    }
    return true;
}

}  // namespace RequestForm
