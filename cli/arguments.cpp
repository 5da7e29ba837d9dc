/*
 * Reads the numbers and flash addresses given as option values into bounded values, with a message
 * naming the option whenever a value is refused, and explains parse errors by naming the unknown
 * word and the nearest valid one. readNumber is the one digit reader used by hexOption,
 * decimalOption, flashOffsetOption and the wholeNumberIn validator; an empty string returned means
 * the value was accepted. editDistance and nearest make the "did you mean" suggestions for
 * unknownWordMessage, which walks argv again against the CLI11 tree after a parse error.
 */
#include "cli/arguments.h"

#include "common/flash_address.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <limits>
#include <string_view>
#include <vector>

namespace burnix::cli {
namespace {

enum class Number { Read, NotANumber, TooLarge };

// Digits of `base` (10 or 16) into `value`; TooLarge past `maximum`, never wrapping.
Number readNumber(std::string_view digits, int base, uint64_t maximum, uint64_t& value)
{
    // Every character is checked before any value is built, so a bad character anywhere reports
    // NotANumber even in a long run of digits; no sign or space is accepted.
    if (digits.empty()) return Number::NotANumber;
    const bool hex = base == 16;
    for (char c : digits)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(c)) : std::isdigit(static_cast<unsigned char>(c))))
            return Number::NotANumber;
    value = 0;
    for (char c : digits) {
        const uint64_t digit = std::isdigit(static_cast<unsigned char>(c))
                                   ? uint64_t(c - '0')
                                   : uint64_t(std::tolower(static_cast<unsigned char>(c)) - 'a' + 10);
        // Stops before value * base + digit can exceed maximum, by comparing with the rounded-down
        // (maximum - digit) / base. With maximum 255: after 25, digit 6 gives (255-6)/10 = 24, and
        // 25 > 24 is TooLarge; digit 5 gives 25, so 255 is read.
        if (value > (maximum - digit) / uint64_t(base)) return Number::TooLarge;
        value = value * uint64_t(base) + digit;
    }
    return Number::Read;
}

Number readHex(std::string_view text, uint64_t maximum, uint64_t& value)
{
    // The prefix is dropped only when a digit follows, so "0x" alone fails as not hexadecimal.
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
    return readNumber(text, 16, maximum, value);
}

std::string hexText(uint64_t value)
{
    // 24 bytes hold the 16 hex digits of any uint64_t plus the terminator.
    char text[24];
    std::snprintf(text, sizeof text, "%" PRIX64, value);
    return text;
}

}  // namespace

std::string hexOption(const std::string& option, const std::string& text, uint64_t maximum, uint64_t& value)
{
    switch (readHex(text, maximum, value)) {
    case Number::Read: return {};
    case Number::NotANumber: return option + " " + text + ": expected a hexadecimal number";
    case Number::TooLarge: break;
    }
    return option + " " + text + ": at most " + hexText(maximum);
}

std::string decimalOption(const std::string& option, const std::string& text, uint64_t maximum, uint64_t& value,
                          const std::string& note)
{
    // The note, when there is one, is added in brackets to both refusal messages.
    const std::string range = note.empty() ? "" : " (" + note + ")";
    switch (readNumber(text, 10, maximum, value)) {
    case Number::Read: return {};
    case Number::NotANumber:
        return option + " " + text + ": expected a whole number 0.." + std::to_string(maximum) + range;
    case Number::TooLarge: break;
    }
    return option + " " + text + ": at most " + std::to_string(maximum) + range;
}

// Accepts either an offset into the flash or an absolute address at kFlashBase or above. A value
// below flashSize is always taken as an offset first. For example, with flashSize 0x40000, "3FFF0"
// gives offset 0x3FFF0, and kFlashBase + 0x3FFF0 gives the same offset.
std::string flashOffsetOption(const std::string& option, const std::string& text, const BodyInfo& part,
                              uint32_t& offset)
{
    uint64_t value = 0;
    // The largest possible maximum means only more than 16 digits read as TooLarge, and that case
    // falls to the "outside the flash" message.
    const Number read = readHex(text, std::numeric_limits<uint64_t>::max(), value);
    if (read == Number::NotANumber) return option + " " + text + ": expected a hexadecimal address";
    if (read == Number::Read) {
        if (value < part.flashSize) {
            offset = static_cast<uint32_t>(value);
            return {};
        }
        if (value >= kFlashBase && value - kFlashBase < part.flashSize) {
            offset = static_cast<uint32_t>(value - kFlashBase);
            return {};
        }
    }
    return option + " " + text + ": outside the " + part.partName + "'s flash: give an offset 0.." +
           hexText(part.flashSize - 1) + " or an address " + flashRangeText(0, part.flashSize);
}

CLI::Validator wholeNumberIn(uint64_t minimum, uint64_t maximum)
{
    const std::string range = std::to_string(minimum) + ".." + std::to_string(maximum);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            uint64_t value = 0;
            switch (readNumber(text, 10, maximum, value)) {
            case Number::Read:
                // A value below minimum falls through to the "out of range" message, just as a
                // value above maximum does.
                if (value < minimum) break;
                text = std::to_string(value);  // leading zeros dropped: CLI11 would read them as octal
                return {};
            case Number::NotANumber: return text + " is not a whole number " + range;
            case Number::TooLarge: break;
            }
            return text + " is out of range " + range;
        },
        std::string());  // the options' help names their ranges
}

// The optimal string alignment distance: each insertion, deletion, substitution or swap of two
// neighbouring characters costs 1, so "erase" and "earse" are 1 apart.
size_t editDistance(const std::string& a, const std::string& b)
{
    // Rows of the table of distances between prefixes: the one before the last, the last, this one.
    std::vector<size_t> before(b.size() + 1), last(b.size() + 1), row(b.size() + 1);
    // The row for the empty prefix of a: reaching b's first j characters takes j insertions.
    for (size_t j = 0; j <= b.size(); ++j) last[j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        row[0] = i;
        for (size_t j = 1; j <= b.size(); ++j) {
            const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            row[j] = std::min({last[j] + 1, row[j - 1] + 1, last[j - 1] + change});
            // A swap of two neighbouring characters is counted from the row two back, which is why
            // three rows are kept.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                row[j] = std::min(row[j], before[j - 2] + 1);
        }
        // The rows are rotated without copying; after the loop last holds the final row, which for
        // an empty a is still the starting row, giving b.size().
        std::swap(before, last);
        std::swap(last, row);
    }
    return last[b.size()];
}

namespace {

// The candidate nearest to `word`, when near enough to be what was meant; "" otherwise.
std::string nearest(const std::string& word, const std::vector<std::string>& candidates)
{
    // Allowed edits grow with the word, at one per three characters and between 1 and 3: "ers"
    // allows 1, "erasse" allows 2, and any word of nine or more characters allows 3.
    const size_t allowed = std::clamp<size_t>(word.size() / 3, 1, 3);
    std::string best;
    // Starting above the limit means only candidates within it are ever taken; on a tie the
    // earlier candidate is kept.
    size_t bestDistance = allowed + 1;
    for (const std::string& candidate : candidates) {
        size_t distance = editDistance(word, candidate);
        // A word cut short names the one candidate it begins.
        if (word.size() >= 3 && candidate.rfind(word, 0) == 0) distance = std::min<size_t>(distance, 1);
        if (distance < bestDistance) {
            best = candidate;
            bestDistance = distance;
        }
    }
    return best;
}

std::string joined(const std::vector<std::string>& words)
{
    std::string text;
    for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
    return text;
}

std::vector<std::string> commandNames(CLI::App& app)
{
    std::vector<std::string> names;
    // Nameless entries are skipped, so only words a user can type are offered.
    for (CLI::App* sub : app.get_subcommands({}))
        if (!sub->get_name().empty()) names.push_back(sub->get_name());
    return names;
}

// "zav save" for the level reached; "" at the top.
std::string pathOf(CLI::App* app)
{
    std::string path;
    // The path is built from the leaf upward and stops before the root, so "burnix" itself never
    // appears.
    for (; app && app->get_parent(); app = app->get_parent()) path = app->get_name() + (path.empty() ? "" : " " + path);
    return path;
}

// The option a word names at this level or above (the levels' options fall through), or nullptr.
const CLI::Option* optionNamed(CLI::App* app, const std::string& name)
{
    // Looks upward as fallthrough does, so an option is known wherever the parser would accept it.
    for (; app; app = app->get_parent())
        if (const CLI::Option* option = app->get_option_no_throw(name)) return option;
    return nullptr;
}

std::vector<std::string> optionNames(CLI::App* app)
{
    std::vector<std::string> names;
    for (; app; app = app->get_parent())
        for (const CLI::Option* option : app->get_options())
            for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
    return names;
}

std::string helpHint(CLI::App* app)
{
    const std::string path = pathOf(app);
    return "see burnix " + (path.empty() ? "" : path + " ") + "--help";
}

}  // namespace

// Follows argv as the parser would, down to the level each subcommand name reaches, to name the
// first word the parser could not place. It returns an empty message when no such word is found,
// and sets detail only when it returns a message.
std::string unknownWordMessage(CLI::App& root, int argc, char** argv, const CLI::ParseError& error, std::string& detail)
{
    CLI::App* level = &root;
    bool chosen = false;  // a subcommand of `level` was named
    for (int i = 1; i < argc; ++i) {
        const std::string word = argv[i];
        if (word == "--") break;
        if (word.size() > 1 && word[0] == '-') {
            // "--part=TK10-B4" is looked up as "--part".
            const std::string name = word.substr(0, word.find('='));
            const CLI::Option* option = optionNamed(level, name);
            if (!option) {
                const std::string near = nearest(name, optionNames(level));
                detail = helpHint(level);
                return "unknown option \"" + name + "\"" + (near.empty() ? "" : "; did you mean \"" + near + "\"?");
            }
            // An option that takes a value and is written without "=" uses up the next word; for
            // "--part TK10-B4" the part name is skipped, while a flag, which takes no value, skips
            // nothing.
            if (option->get_expected_max() > 0 && name.size() == word.size()) ++i;  // its value
            continue;
        }
        CLI::App* sub = nullptr;
        // Once this level has taken a positional word, later words are not matched as subcommand
        // names.
        if (!chosen)
            for (CLI::App* candidate : level->get_subcommands({}))
                if (candidate->check_name(word)) sub = candidate;
        if (sub) {
            level = sub;
            chosen = false;
            continue;
        }
        // A word where a command must be named: this level takes no other.
        if (!chosen && level->get_require_subcommand_min() > 0) {
            const std::string path = pathOf(level);
            const std::string prefix = path.empty() ? "" : path + " ";
            const std::string near = nearest(word, commandNames(*level));
            // With a suggestion, detail points to that level's help; without one, it lists every
            // command of the level.
            detail = near.empty() ? "the commands: " + joined(commandNames(*level)) : helpHint(level);
            return "unknown command \"" + prefix + word + "\"" +
                   (near.empty() ? "" : "; did you mean \"" + prefix + near + "\"?");
        }
        chosen = true;  // a word the level takes (a file name); no command follows it
    }
    // Handles a missing command: RequiredError, no command chosen, and a level that needs one. For
    // example, "burnix zav" gives "\"zav\" needs a command: save, info, extract".
    if (dynamic_cast<const CLI::RequiredError*>(&error) && !chosen && level->get_require_subcommand_min() > 0) {
        const std::string path = pathOf(level);
        detail = helpHint(level);
        return (path.empty() ? "name a command" : "\"" + path + "\" needs a command") + ": " +
               joined(commandNames(*level));
    }
    return {};
}

}  // namespace burnix::cli
