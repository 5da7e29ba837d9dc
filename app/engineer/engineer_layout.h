#pragma once
// Engineer.ini: the layout of the engineer window, written by hand by an engineer. Section "Main"
// says how many tabs the window shows; sections "Sheet0".."Sheet3" describe one page each: its
// name, its data block and the registers ("items") it shows with the label of each of their 32 bits.
//
// The file is read anew every time it is asked for, never cached, so an edited file takes effect at
// the next opening of a window. Reading it needs no widget. Input a page cannot show is dropped
// here, not left for the page to trip over: the tab count is clamped to the four pages, items beyond
// a page's rows, of a size the page does not take, or outside its block are left out, and each such
// decision is recorded as a note for the engineer.
#include "common/texts.h"

#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <vector>

class IniProfile;

namespace Engineer {

inline const QString kLayoutFile = QStringLiteral("Engineer.ini");
inline const QString kMainSection = QStringLiteral("Main");

constexpr int kPageCount = 4;
constexpr int kBitsPerItem = 32;
// A page's block is produced and composed in memory and dumped to a file on every Read: a size
// beyond this is a typing error, not a register block.
constexpr int32_t kMaxBlockBytes = 16 * 1024 * 1024;

enum class SheetKind { BitField, ByteString, Block };

// Sheets 0 and 1 are bit-field sheets, sheet 2 the byte-string sheet, sheet 3 the block sheet.
SheetKind kindOf(int sheet);
// Item rows of a page of the kind.
int rowsOf(SheetKind kind);

struct RegisterItem {
    QString name;
    int32_t addrOffset = 0;                      // byte offset in the page's block
    int32_t size = 0;                            // bytes
    std::array<QString, kBitsPerItem> bitNames;  // index = bit number; empty: bit not in use
};

struct SheetLayout {
    QString name;
    int32_t area = 0;     // where the block lives on the target; kept, unused by Read and Write
    int32_t address = 0;  // likewise
    int32_t writeOfBytes = 0;
    int32_t readOfBytes = 0;
    // Only the items the page can show, in the order of the file.
    std::vector<RegisterItem> items;

    uint32_t itemCount() const { return static_cast<uint32_t>(items.size()); }
};

// Something of the file the window leaves out, and why; `why` is a text of the table whose "%n"
// places take `args` in order.
struct LayoutNote {
    QString section;
    QString item;  // the item ("Item08") or key ("SheetCount") concerned
    burnix::Text why;
    QStringList args;

    QString format(burnix::Language language) const;
};

// "Sheet%d".
QString sectionOf(int sheet);
// Base-16 text as the Address key holds it: an optional "0x", then hex digits up to the first
// other character; no digits give 0. Wider numbers keep their low 32 bits.
int32_t parseHexAddress(const QString& text);

// The tab count of section "Main", clamped to 0..4.
int readSheetCount(const IniProfile& ini, std::vector<LayoutNote>* notes = nullptr);
// The layout of page `sheet` (0..3) from its own section.
SheetLayout readSheetLayout(const IniProfile& ini, int sheet, std::vector<LayoutNote>* notes = nullptr);

}  // namespace Engineer
