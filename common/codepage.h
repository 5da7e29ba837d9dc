#pragma once
// Names and strings that go into project files travel in the code page of the PCs the files are
// exchanged with, while the JobRecord holds UTF-8. The code page is BURNIX_CODEPAGE when set (for
// example GBK), else the charset of the user's locale (LC_ALL / LC_CTYPE / LANG), looked up without
// touching the process locale.
//
// A C or POSIX locale names ASCII: text with other characters cannot be written then (set
// BURNIX_CODEPAGE or a UTF-8 locale), and bytes above 0x7F read back as U+FFFD.
#include <optional>
#include <string>
#include <string_view>

namespace burnix {

// The iconv name of the file code page ("ANSI_X3.4-1968" for a C locale).
std::string fileCodepage();

// UTF-8 to the file code page, at most maxBytes bytes: a longer result is cut before the first
// character that does not fit whole. Nothing when the text is not valid UTF-8, holds a character the
// code page cannot express, or the code page is unknown: the caller refuses rather than writing
// substitutes.
std::optional<std::string> toFileCodepage(std::string_view utf8, size_t maxBytes = std::string::npos);

// What becomes of a byte that the code page does not define.
enum class Undecodable {
    Replace,  // U+FFFD: for names shown to the operator
    Escape,   // the text "\xHH": for output that must keep every byte recoverable (JSON)
};

// File code page to UTF-8. Never fails: a byte sequence the code page does not define becomes U+FFFD
// or its escape (with an unknown code page, every byte above 0x7F does), so a damaged name never
// stops a load.
std::string fromFileCodepage(std::string_view bytes, Undecodable undecodable = Undecodable::Replace);

}  // namespace burnix
