/*
 * Converts production records to and from single-line JSON text, and supplies helpers for local
 * time stamps and SHA-256 hex. Writing passes each text field through escapeInvalidUtf8, writes
 * the chip id and option words as "0x%08X" strings, and emits the optional numbers only when they
 * are set. Reading parses without exceptions, requires the time, command and result keys, and
 * fills a default record through FieldReader, which rejects the line if any field has a wrong type
 * or is out of range. The kTextFields table of member pointers is shared by writing, reading and
 * withValidText, so all three handle the same text fields.
 */
#include "store/production_record.h"

#include "common/utf8_text.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <limits>
#include <utility>

namespace burnix {
namespace {

using nlohmann::json;

// Always gives "0x" plus eight uppercase digits, so 255 becomes "0x000000FF"; the eleven bytes,
// including the terminator, fit the buffer.
std::string hex32(uint32_t value)
{
    char text[16];
    std::snprintf(text, sizeof text, "0x%08X", value);
    return text;
}

// "0x" and one to eight hex digits, nothing else.
std::optional<uint32_t> parseHex32(const json& value)
{
    if (!value.is_string()) return std::nullopt;
    const std::string& text = value.get_ref<const std::string&>();
    // A length of 3 to 10 allows one to eight digits, so the 32-bit shift below can never drop
    // bits.
    if (text.size() < 3 || text.size() > 10 || text[0] != '0' || (text[1] != 'x' && text[1] != 'X')) {
        return std::nullopt;
    }
    uint32_t result = 0;
    for (size_t i = 2; i < text.size(); ++i) {
        const char c = text[i];
        uint32_t digit = 0;
        if (c >= '0' && c <= '9') {
            digit = static_cast<uint32_t>(c - '0');
        } else if (c >= 'a' && c <= 'f') {
            digit = static_cast<uint32_t>(c - 'a' + 10);
        } else if (c >= 'A' && c <= 'F') {
            digit = static_cast<uint32_t>(c - 'A' + 10);
        } else {
            return std::nullopt;
        }
        // Each digit moves the earlier ones up four bits: "0x1F" gives 1, then 1 << 4 | 15 = 31.
        result = result << 4 | digit;
    }
    return result;
}

// Reads the fields of a record object; a present field of the wrong type or out of range makes the
// whole line not a record. Fields a reader does not find keep their defaults, so that an older line
// without a newer field is still read.
class FieldReader {
public:
    explicit FieldReader(const json& object) : object_(object) {}
    // Once a field fails, ok_ stays false and later reads never reset it, so callers check it once
    // after all reads.
    bool ok() const { return ok_; }

    void text(const char* key, std::string& out)
    {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_string()) {
            ok_ = false;
            return;
        }
        out = value->get<std::string>();
    }

    template <typename T>
    void number(const char* key, T& out)
    {
        const json* value = find(key);
        if (!value) return;
        // Only unsigned integers pass; a negative or fractional number fails, and so does 70000
        // for a uint16_t field, whose maximum is 65535.
        if (!value->is_number_unsigned() || value->get<uint64_t>() > std::numeric_limits<T>::max()) {
            ok_ = false;
            return;
        }
        out = static_cast<T>(value->get<uint64_t>());
    }

    void hex(const char* key, uint32_t& out)
    {
        const json* value = find(key);
        if (!value) return;
        const auto parsed = parseHex32(*value);
        if (!parsed) {
            ok_ = false;
            return;
        }
        out = *parsed;
    }

    void hexList(const char* key, std::vector<uint32_t>& out)
    {
        const json* value = find(key);
        if (!value) return;
        if (!value->is_array()) {
            ok_ = false;
            return;
        }
        // On the first bad item the reader returns with the earlier items already pushed, but ok_
        // is false, so the caller drops the record.
        for (const json& item : *value) {
            const auto parsed = parseHex32(item);
            if (!parsed) {
                ok_ = false;
                return;
            }
            out.push_back(*parsed);
        }
    }

private:
    const json* find(const char* key) const
    {
        const auto it = object_.find(key);
        return it == object_.end() ? nullptr : &*it;
    }

    // This is a reference, so the reader must not outlive the json it was built on; fromJsonLine
    // keeps both local.
    const json& object_;
    bool ok_ = true;
};

}  // namespace

// The text fields, by key; the others are spelled out below.
constexpr std::pair<const char*, std::string ProductionRecord::*> kTextFields[] = {
    {"time", &ProductionRecord::time},
    {"host", &ProductionRecord::host},
    {"programVersion", &ProductionRecord::programVersion},
    {"engineVersion", &ProductionRecord::engineVersion},
    {"writerSerial", &ProductionRecord::writerSerial},
    {"writerFirmware", &ProductionRecord::writerFirmware},
    {"part", &ProductionRecord::part},
    {"command", &ProductionRecord::command},
    {"lot", &ProductionRecord::lot},
    {"imageFile", &ProductionRecord::imageFile},
    {"imageSha256", &ProductionRecord::imageSha256},
    {"unitSha256", &ProductionRecord::unitSha256},
    {"serialText", &ProductionRecord::serialText},
    {"resultText", &ProductionRecord::resultText},
    {"detail", &ProductionRecord::detail},
};

ProductionRecord withValidText(ProductionRecord record)
{
    // Text fields not listed in kTextFields are left unchanged.
    for (const auto& [key, field] : kTextFields) record.*field = escapeInvalidUtf8(record.*field);
    return record;
}

std::string toJsonLine(const ProductionRecord& record)
{
    json line = json::object();
    for (const auto& [key, field] : kTextFields) line[key] = escapeInvalidUtf8(record.*field);
    line["chipId"] = hex32(record.chipId);
    line["imageLength"] = record.imageLength;
    line["imageChecksum"] = record.imageChecksum;
    json words = json::array();
    for (const uint32_t word : record.optionWords) words.push_back(hex32(word));
    line["optionWords"] = std::move(words);
    // An unset optional is left out, so reading the line back leaves that field empty too.
    if (record.serialNumber) line["serialNumber"] = *record.serialNumber;
    if (record.projectChecksum) line["projectChecksum"] = *record.projectChecksum;
    line["result"] = record.result;
    line["durationMs"] = record.durationMs;
    // An indent of -1 gives compact output with no inner newlines, so each record stays on one
    // line; the replace handler substitutes bad UTF-8 instead of throwing.
    return line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
}

std::optional<ProductionRecord> fromJsonLine(const std::string& line)
{
    // With exceptions off, malformed text yields a discarded value, which is not an object, so the
    // check below rejects it.
    const json object = json::parse(line, nullptr, false);
    // A line of some other program, or one a killed writer left half written, is not a record.
    if (!object.is_object() || !object.contains("time") || !object.contains("command") || !object.contains("result")) {
        return std::nullopt;
    }
    ProductionRecord record;
    FieldReader read(object);
    for (const auto& [key, field] : kTextFields) read.text(key, record.*field);
    read.hex("chipId", record.chipId);
    read.number("imageLength", record.imageLength);
    read.number("imageChecksum", record.imageChecksum);
    read.hexList("optionWords", record.optionWords);
    // The key's presence alone sets the optional; if its value is bad, ok() fails and the whole
    // record is dropped anyway.
    if (object.contains("serialNumber")) {
        uint32_t number = 0;
        read.number("serialNumber", number);
        record.serialNumber = number;
    }
    if (object.contains("projectChecksum")) {
        uint16_t checksum = 0;
        read.number("projectChecksum", checksum);
        record.projectChecksum = checksum;
    }
    read.number("result", record.result);
    read.number("durationMs", record.durationMs);
    if (!read.ok()) return std::nullopt;
    return record;
}

std::string isoTimeNow()
{
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The milliseconds past the whole second, from 0 to 999.
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm local{};
    ::localtime_r(&seconds, &local);
    char stamp[32];
    char zone[8];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%S", &local);
    std::strftime(zone, sizeof zone, "%z", &local);  // "+0100"
    char text[48];
    // The zone "+0100" is split into "+01" and "00", so the stamp ends like ".045+01:00".
    std::snprintf(text, sizeof text, "%s.%03d%.3s:%.2s", stamp, static_cast<int>(millis), zone, zone + 3);
    return text;
}

std::string sha256Hex(std::span<const uint8_t> bytes)
{
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    // A one-shot digest; any failure throws rather than returning an empty string.
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1) {
        throw std::runtime_error("SHA-256 is not available");
    }
    static const char digits[] = "0123456789abcdef";
    std::string text;
    text.reserve(2 * length);
    // Each byte becomes two lowercase digits, high nibble first, so SHA-256's 32 bytes give 64
    // characters.
    for (unsigned int i = 0; i < length; ++i) {
        text += digits[digest[i] >> 4];
        text += digits[digest[i] & 0x0F];
    }
    return text;
}

}  // namespace burnix
