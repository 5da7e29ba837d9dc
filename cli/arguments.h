#pragma once
// Command-line words checked beyond what CLI11 checks: numbers with their ranges, flash addresses in
// either of their two forms, and the message for a word that names no command or option.
#include <burnix/engine.h>

#include <CLI/CLI.hpp>

#include <cstdint>
#include <string>

namespace burnix::cli {

// A hexadecimal number (an optional "0x", then digits only) of at most `maximum`: "" with `value`
// set, else the usage message ("--serial-number 100000000: at most FFFFFFFF").
std::string hexOption(const std::string& option, const std::string& text, uint64_t maximum, uint64_t& value);

// A decimal number of at most `maximum`: "" with `value` set, else the usage message.
std::string decimalOption(const std::string& option, const std::string& text, uint64_t maximum, uint64_t& value,
                          const std::string& note = {});

// A flash address of `part`, hexadecimal, as an offset from the flash's first byte (3FFF0) or as the
// address the chip maps it at (0x0803FFF0): "" with `offset` set, else the usage message, which names
// the flash in both forms.
std::string flashOffsetOption(const std::string& option, const std::string& text, const BodyInfo& part,
                              uint32_t& offset);

// A CLI11 transform that takes a whole decimal number in minimum..maximum (given to `transform`, as it
// also drops leading zeros); its message names the range.
CLI::Validator wholeNumberIn(uint64_t minimum, uint64_t maximum);

// How far apart two words are: the letters to insert, delete, change or swap to turn one into the other.
size_t editDistance(const std::string& a, const std::string& b);

// What is wrong with the command line CLI11 refused, in words that name the unknown command or option
// and the nearest valid one ("unknown command \"prgram\"; did you mean \"program\"?"); the detail
// goes into `detail`. "" when the line has no such word: CLI11's own message says it best then.
std::string unknownWordMessage(CLI::App& root, int argc, char** argv, const CLI::ParseError& error,
                               std::string& detail);

}  // namespace burnix::cli
