/*
 * Reads one sheet's layout key by key, clamping counts and block sizes with a note for each clamp.
 * Each item is checked against its page's kind and both block sizes; an item that fails is dropped
 * with a note instead of being stored. LayoutNote::format renders the notes for the log in the
 * window's language.
 */
#include "app/engineer/engineer_layout.h"

#include "app/support/ini_profile.h"

#include <algorithm>

namespace Engineer {
namespace {

// Text values are cut where the profile reader's 256-character buffer would cut them.
constexpr qsizetype kMaxTextLength = 255;

// A missing key reads as empty, and a longer value keeps only its first 255 characters.
QString readText(const IniProfile& ini, const QString& section, const QString& key)
{
    return ini.readString(section, key).value_or(QString()).left(kMaxTextLength);
}

int readInt(const IniProfile& ini, const QString& section, const QString& key) { return ini.readInt(section, key, 0); }

// For example, item 3's size key is "Item03_Size".
QString itemKey(int item, const char* field) { return QString::asprintf("Item%02d_%s", item, field); }

// A value kept within [low, high]; a clamped one leaves a note.
int32_t bounded(int32_t value, int32_t low, int32_t high, const QString& section, const QString& key,
                std::vector<LayoutNote>* notes)
{
    // For example, SheetCount=7 with range 0..4 keeps 4 and notes 7, 0, 4 and 4 for the text's
    // four places.
    const int32_t kept = std::clamp(value, low, high);
    if (kept != value && notes)
        notes->push_back(
            {section,
             key,
             burnix::Text::EngineerValueOutOfRange,
             {QString::number(value), QString::number(low), QString::number(high), QString::number(kept)}});
    return kept;
}

// Whether a page of the kind can show an item of the size.
bool sizeTaken(SheetKind kind, int32_t size)
{
    switch (kind) {
    case SheetKind::BitField: return size == 4;
    case SheetKind::ByteString: return size >= 1 && size <= 16;
    // Block items have no upper bound here; the bounds check in readSheetLayout limits them to
    // ReadOfBytes and WriteOfBytes.
    case SheetKind::Block: return size >= 1;
    }
    return false;
}

// The sizes a page of the kind takes, as a note names them.
QString sizesTaken(SheetKind kind)
{
    switch (kind) {
    case SheetKind::BitField: return QStringLiteral("4");
    case SheetKind::ByteString: return QStringLiteral("1..16");
    case SheetKind::Block: return QStringLiteral("1..%1").arg(kMaxBlockBytes);
    }
    return {};
}

}  // namespace

SheetKind kindOf(int sheet)
{
    switch (sheet) {
    case 0:
    case 1: return SheetKind::BitField;
    case 2: return SheetKind::ByteString;
    // Any other number, including negatives, counts as the block kind.
    default: return SheetKind::Block;
    }
}

int rowsOf(SheetKind kind) { return kind == SheetKind::Block ? 1 : 8; }

QString LayoutNote::format(burnix::Language language) const
{
    // Each arg fills the lowest-numbered "%n" still left, so args are consumed in order.
    QString reason = QString::fromUtf8(burnix::TextOf(why, language));
    for (const QString& arg : args) reason = reason.arg(arg);
    return QStringLiteral("%1 [%2] %3: %4").arg(kLayoutFile, section, item, reason);
}

QString sectionOf(int sheet) { return QStringLiteral("Sheet%1").arg(sheet); }

int32_t parseHexAddress(const QString& text)
{
    QStringView digits(text);
    // "0X" is also accepted; "0x1A2g" reads as 0x1A2, which is 418.
    if (digits.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) digits = digits.mid(2);
    uint32_t value = 0;
    for (const QChar c : digits) {
        const char16_t u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0) break;
        // Digits beyond the eighth shift the oldest ones out; values from 0x80000000 up come out
        // negative.
        value = (value << 4) | uint32_t(digit);
    }
    return static_cast<int32_t>(value);
}

int readSheetCount(const IniProfile& ini, std::vector<LayoutNote>* notes)
{
    return bounded(readInt(ini, kMainSection, QStringLiteral("SheetCount")), 0, kPageCount, kMainSection,
                   QStringLiteral("SheetCount"), notes);
}

SheetLayout readSheetLayout(const IniProfile& ini, int sheet, std::vector<LayoutNote>* notes)
{
    const QString section = sectionOf(sheet);
    const SheetKind kind = kindOf(sheet);
    SheetLayout layout;
    layout.name = readText(ini, section, QStringLiteral("Name"));
    layout.area = readInt(ini, section, QStringLiteral("Area"));
    layout.address = parseHexAddress(readText(ini, section, QStringLiteral("Address")));
    layout.writeOfBytes = bounded(readInt(ini, section, QStringLiteral("WriteOfBytes")), 0, kMaxBlockBytes, section,
                                  QStringLiteral("WriteOfBytes"), notes);
    layout.readOfBytes = bounded(readInt(ini, section, QStringLiteral("ReadOfBytes")), 0, kMaxBlockBytes, section,
                                 QStringLiteral("ReadOfBytes"), notes);
    // An ItemCount above the page's rows (eight, or one on the block page) is cut down with a
    // note, and keys for items past it are never read.
    const int itemCount = bounded(readInt(ini, section, QStringLiteral("ItemCount")), 0, rowsOf(kind), section,
                                  QStringLiteral("ItemCount"), notes);

    // Dropped items leave no gap: layout.items[r] is the r-th kept item, so a later file item can
    // appear on an earlier row.
    for (int i = 0; i < itemCount; ++i) {
        RegisterItem item;
        item.name = readText(ini, section, itemKey(i, "Name"));
        item.addrOffset = readInt(ini, section, itemKey(i, "AddrOffset"));
        item.size = readInt(ini, section, itemKey(i, "Size"));
        for (int b = 0; b < kBitsPerItem; ++b)
            item.bitNames[b] = readText(ini, section, QString::asprintf("Item%02d_Bit%02d", i, b));

        const QString name = QString::asprintf("Item%02d", i);
        if (!sizeTaken(kind, item.size)) {
            if (notes)
                notes->push_back({section,
                                  name,
                                  burnix::Text::EngineerItemSizeNotTaken,
                                  {QString::number(item.size), sizesTaken(kind)}});
            continue;
        }
        // The end is computed in 64 bits so that a huge addrOffset plus size cannot overflow.
        const int64_t end = int64_t(item.addrOffset) + item.size;
        // The item must fit both blocks, because Read shows it from one and Write places it in the
        // other. Offset 14 and size 4 with ReadOfBytes 16 gives end 18, so the item is dropped
        // with the note 14, 17, 16 and the write size.
        if (item.addrOffset < 0 || end > layout.readOfBytes || end > layout.writeOfBytes) {
            if (notes)
                notes->push_back({section,
                                  name,
                                  burnix::Text::EngineerItemOutsideBlock,
                                  {QString::number(item.addrOffset), QString::number(end - 1),
                                   QString::number(layout.readOfBytes), QString::number(layout.writeOfBytes)}});
            continue;
        }
        layout.items.push_back(std::move(item));
    }
    return layout;
}

}  // namespace Engineer
