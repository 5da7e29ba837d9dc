// The simulator's state on disk: state.json for the small values, flash.bin and offline_image.bin for
// the bulk, so a user can read or edit the writer with ordinary tools.
#include "sim/simulator.h"

#include "common/atomic_file.h"

#include "catalogue/body_table.h"

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <unistd.h>

namespace burnix::sim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Written into state.json and required to match on load. Any other value is refused as an unknown
// format.
constexpr int kFormat = 1;
constexpr const char* kStateFile = "state.json";
constexpr const char* kFlashFile = "flash.bin";
constexpr const char* kImageFile = "offline_image.bin";

std::string hex(uint64_t value, int digits)
{
    char text[24];
    // Zero-padded uppercase hex with a 0x prefix, e.g. hex(0x1A, 4) gives 0x001A. A value wider
    // than digits is printed in full.
    std::snprintf(text, sizeof text, "0x%0*llX", digits, static_cast<unsigned long long>(value));
    return text;
}

std::string hexBytes(std::span<const uint8_t> bytes)
{
    static constexpr char kDigits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes.size() * 2);
    for (uint8_t b : bytes) {
        // Two uppercase digits per byte, high nibble first: 0xA5 becomes A5.
        text.push_back(kDigits[b >> 4]);
        text.push_back(kDigits[b & 0xF]);
    }
    return text;
}

uint64_t parseHex(const json& value, const std::string& what, uint64_t max)
{
    const std::string text = value.get<std::string>();
    size_t used = 0;
    uint64_t number = 0;
    try {
        // stoull with base 16 accepts the 0x prefix that hex() writes. Text that has no digits or
        // is out of range throws and is folded into used = 0.
        number = std::stoull(text, &used, 16);
    } catch (const std::exception&) {
        used = 0;
    }
    // Empty text, trailing characters or a value above max all fail. For example, "0x1FF" for a
    // uint8_t field exceeds 0xFF.
    if (used == 0 || used != text.size() || number > max)
        throw std::runtime_error(what + ": \"" + text + "\" is not a hexadecimal number that fits");
    return number;
}

template <typename T>
T hexField(const json& object, const char* name)
{
    // A missing field gets its own message. A present one is bounded by the target type's maximum,
    // so the cast cannot truncate.
    if (!object.contains(name)) throw std::runtime_error(std::string("missing field ") + name);
    return static_cast<T>(parseHex(object.at(name), name, std::numeric_limits<T>::max()));
}

std::vector<uint8_t> parseHexBytes(const std::string& text, const std::string& what)
{
    // Bytes are stored as pairs of hex digits, so an odd count cannot be split.
    if (text.size() % 2 != 0) throw std::runtime_error(what + ": odd number of hex digits");
    std::vector<uint8_t> bytes(text.size() / 2);
    for (size_t i = 0; i < bytes.size(); ++i) {
        const auto digit = [&](char c) -> int {
            if (c >= '0' && c <= '9') return c - '0';
            if (c >= 'a' && c <= 'f') return c - 'a' + 10;
            if (c >= 'A' && c <= 'F') return c - 'A' + 10;
            throw std::runtime_error(what + ": not a hex digit");
        };
        // Byte i joins the high digit at 2i and the low digit at 2i+1. Lower and upper case both
        // read.
        bytes[i] = static_cast<uint8_t>(digit(text[2 * i]) << 4 | digit(text[2 * i + 1]));
    }
    return bytes;
}

std::optional<std::vector<uint8_t>> readFile(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields nullopt, and callers decide whether absence is normal.
    if (!in) return std::nullopt;
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) throw std::runtime_error("cannot read " + path.string());
    return bytes;
}

// Written beside the target and renamed into place, so a failure never leaves half a file.
void writeAtomically(const fs::path& path, std::span<const uint8_t> bytes)
{
    std::string error;
    // Turns writeFileAtomically's message into an exception, so saveState's single catch reports
    // the first file that failed.
    if (!writeFileAtomically(path, bytes, &error))
        throw std::runtime_error("cannot write " + path.string() + ": " + error);
}

json toJson(const WriterState& s)
{
    json words = json::array();
    for (uint32_t w : s.target.optionWords) words.push_back(hex(w, 8));
    // Hex widths follow the field types: 8 digits for 32-bit, 4 for 16-bit, 2 for 8-bit. Flash and
    // the off-line image stay out of the JSON.
    return {
        {"format", kFormat},
        {"mode", s.mode == WriterMode::Loader ? "loader" : "normal"},
        {"mainVersion", hex(s.mainVersion, 8)},
        {"subVersion", hex(s.subVersion, 4)},
        {"family", hex(s.family, 2)},
        {"mainVersionAfterUpdate", hex(s.mainVersionAfterUpdate, 8)},
        {"subVersionAfterUpdate", hex(s.subVersionAfterUpdate, 4)},
        {"familyAfterUpdate", hex(s.familyAfterUpdate, 2)},
        {"inputReportLength", s.inputReportLength},
        {"loaderBootMs", s.loaderBootMs},
        {"normalBootMs", s.normalBootMs},
        {"offLineEraseMs", s.offLineEraseMs},
        {"target",
         {{"present", s.target.present},
          {"bodyIndex", s.target.bodyIndex},
          {"chipId", hex(s.target.chipId, 8)},
          {"optionWords", words}}},
        {"offLine", {{"imageAddress", hex(s.offLine.imageAddress, 8)}, {"info", hexBytes(s.offLine.info)}}},
        {"timing",
         {{"enabled", s.timing.enabled},
          {"setFeatureUs", s.timing.setFeatureUs},
          {"getFeatureUs", s.timing.getFeatureUs},
          {"pageEraseMs", s.timing.pageEraseMs},
          {"wholeChipEraseMs", s.timing.wholeChipEraseMs},
          {"programUsPerByte", s.timing.programUsPerByte}}},
    };
}

WriterState fromJson(const json& j, const fs::path& dir)
{
    // at() throws on missing keys and get<> on wrong types. Every such exception reaches
    // loadState, which reports the state as damaged.
    if (j.at("format").get<int>() != kFormat) throw std::runtime_error("unknown state format");
    WriterState s;
    const std::string mode = j.at("mode").get<std::string>();
    if (mode != "normal" && mode != "loader") throw std::runtime_error("unknown mode \"" + mode + "\"");
    s.mode = mode == "loader" ? WriterMode::Loader : WriterMode::Normal;
    s.mainVersion = hexField<uint32_t>(j, "mainVersion");
    s.subVersion = hexField<uint16_t>(j, "subVersion");
    s.family = hexField<uint8_t>(j, "family");
    s.mainVersionAfterUpdate = hexField<uint32_t>(j, "mainVersionAfterUpdate");
    s.subVersionAfterUpdate = hexField<uint16_t>(j, "subVersionAfterUpdate");
    s.familyAfterUpdate = hexField<uint8_t>(j, "familyAfterUpdate");
    // These are plain JSON numbers, as toJson writes them, unlike the hex-string version fields.
    s.inputReportLength = j.at("inputReportLength").get<uint8_t>();
    s.loaderBootMs = j.at("loaderBootMs").get<uint32_t>();
    s.normalBootMs = j.at("normalBootMs").get<uint32_t>();
    s.offLineEraseMs = j.at("offLineEraseMs").get<uint32_t>();

    const json& t = j.at("target");
    const int bodyIndex = t.at("bodyIndex").get<int>();
    const BodyRecord* body = findBody(bodyIndex);
    // The part is resolved first because it fixes the expected option word count and flash size
    // checked below.
    if (!body) throw std::runtime_error("bodyIndex " + std::to_string(bodyIndex) + " names no part");
    // A missing flash file (say, after the part was changed by hand) means a blank target.
    s.target = blankTarget(bodyIndex);
    s.target.present = t.at("present").get<bool>();
    s.target.chipId = hexField<uint32_t>(t, "chipId");
    // The loaded list replaces the blank target's option words instead of extending them.
    s.target.optionWords.clear();
    for (const json& w : t.at("optionWords"))
        s.target.optionWords.push_back(uint32_t(parseHex(w, "optionWords", 0xFFFFFFFF)));
    // The count must match the part exactly: a part with 2 option words refuses a list of 3.
    if (s.target.optionWords.size() != body->optionWordCount)
        throw std::runtime_error("optionWords holds " + std::to_string(s.target.optionWords.size()) +
                                 " words, the part has " + std::to_string(body->optionWordCount));
    // flash.bin is optional, but when present it must be exactly the part's flash size.
    if (auto flash = readFile(dir / kFlashFile)) {
        if (flash->size() != body->flashSize)
            throw std::runtime_error(std::string(kFlashFile) + " holds " + std::to_string(flash->size()) +
                                     " bytes, the part has " + std::to_string(body->flashSize));
        s.target.flash = std::move(*flash);
    }

    const json& o = j.at("offLine");
    s.offLine.imageAddress = hexField<uint32_t>(o, "imageAddress");
    const std::vector<uint8_t> info = parseHexBytes(o.at("info").get<std::string>(), "offLine.info");
    // The decoded hex must be exactly as long as the fixed-size info block.
    if (info.size() != s.offLine.info.size()) throw std::runtime_error("offLine.info is not 256 bytes");
    std::copy(info.begin(), info.end(), s.offLine.info.begin());
    // A missing offline_image.bin leaves the image as a freshly built WriterState has it.
    if (auto image = readFile(dir / kImageFile)) s.offLine.image = std::move(*image);

    const json& tm = j.at("timing");
    s.timing.enabled = tm.at("enabled").get<bool>();
    s.timing.setFeatureUs = tm.at("setFeatureUs").get<uint32_t>();
    s.timing.getFeatureUs = tm.at("getFeatureUs").get<uint32_t>();
    s.timing.pageEraseMs = tm.at("pageEraseMs").get<uint32_t>();
    s.timing.wholeChipEraseMs = tm.at("wholeChipEraseMs").get<uint32_t>();
    s.timing.programUsPerByte = tm.at("programUsPerByte").get<uint32_t>();
    return s;
}

}  // namespace

fs::path defaultStateDir()
{
    const auto env = [](const char* name) -> std::string {
        const char* value = std::getenv(name);
        return value ? value : "";
    };
    // Lookup order is BURNIX_SIM_DIR, then XDG_STATE_HOME/burnix/simulator, then
    // ~/.local/state/burnix/simulator, then the temp folder. An empty variable counts as unset.
    if (const std::string dir = env("BURNIX_SIM_DIR"); !dir.empty()) return dir;
    // XDG wants relative values ignored.
    if (const std::string xdg = env("XDG_STATE_HOME"); !xdg.empty() && fs::path(xdg).is_absolute())
        return fs::path(xdg) / "burnix" / "simulator";
    if (const std::string home = env("HOME"); !home.empty())
        return fs::path(home) / ".local" / "state" / "burnix" / "simulator";
    return fs::temp_directory_path() / "burnix-simulator";
}

std::optional<WriterState> loadState(const fs::path& stateDir, std::string* error)
{
    // error is cleared first, so nullopt with an empty error means nothing was saved yet, not
    // damage.
    if (error) error->clear();
    const fs::path file = stateDir / kStateFile;
    try {
        const auto text = readFile(file);
        if (!text) {
            std::error_code ec;
            // A state.json that exists but cannot be opened is damage. Only a missing one means a
            // fresh writer.
            if (fs::exists(file, ec)) throw std::runtime_error("cannot open " + file.string());
            return std::nullopt;  // nothing saved yet
        }
        // The folder is passed along so fromJson can read flash.bin and offline_image.bin beside
        // state.json.
        return fromJson(json::parse(text->begin(), text->end()), stateDir);
    } catch (const std::exception& e) {
        if (error) *error = "simulator state in " + stateDir.string() + " is damaged: " + e.what();
        return std::nullopt;
    }
}

bool saveState(const fs::path& stateDir, const WriterState& state, std::string* error)
{
    if (error) error->clear();
    try {
        std::error_code ec;
        fs::create_directories(stateDir, ec);
        // create_directories treats an existing folder as success, so ec signals only a real
        // failure.
        if (ec) throw std::runtime_error("cannot create " + stateDir.string() + ": " + ec.message());
        // Each file is replaced atomically on its own. If a later write fails, the earlier files
        // are already new while state.json still describes the old state.
        writeAtomically(stateDir / kFlashFile, state.target.flash);
        writeAtomically(stateDir / kImageFile, state.offLine.image);
        // The small file last: it names the part the flash file belongs to.
        const std::string text = toJson(state).dump(2) + "\n";
        writeAtomically(stateDir / kStateFile, std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        return true;
    } catch (const std::exception& e) {
        // Any failure, creating the folder or writing a file, returns false with this message.
        // error may be null.
        if (error) *error = "cannot save the simulator state in " + stateDir.string() + ": " + e.what();
        return false;
    }
}

}  // namespace burnix::sim
