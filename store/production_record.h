#pragma once
// The production record: what one device command did to one unit, written as the unit leaves the
// writer, and the serial numbers handed to units. Where records go and where numbers come from is a
// store behind two small interfaces: a JSON-lines file and a counter file for one station, a database
// for a line of stations.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace burnix {

struct ProductionRecord {
    std::string time;            // ISO 8601 with zone, e.g. 2026-12-12T22:04:05.123+01:00
    std::string host;            // the station's host name
    std::string programVersion;  // "burnix 1.2.3" or "Burnix_AP 1.2.3"
    std::string engineVersion;   // "1.2.3.4"
    std::string writerSerial;    // "" when the command reached no writer
    std::string writerFirmware;  // "main 0x00010203 sub 0x0102", "" when not known
    std::string part;            // part name
    uint32_t chipId = 0;         // checked at attach; 0 when no target was attached
    std::string command;         // program, verify, auto, erase, ...
    std::string lot;             // production lot, "" when none
    std::string imageFile;       // file name of the image or project, "" for commands without one
    uint32_t imageLength = 0;
    uint16_t imageChecksum = 0;  // 16-bit byte sum, as the window shows it
    std::string imageSha256;     // of the release image as loaded (before the serial field); "" without one
    std::string unitSha256;      // of the bytes this unit got (its serial field included); "" without an image
    std::optional<uint16_t> projectChecksum;  // the code checksum a project file carries
    std::vector<uint32_t> optionWords;
    std::optional<uint32_t> serialNumber;  // the number written into the unit, if any
    std::string serialText;                // the 16-byte field as printable text ("LOT7-" + number)
    uint16_t result = 0;                   // engine result code, 101 pass
    std::string resultText;                // English text of the result
    std::string detail;                    // why it failed, "" when it passed
    uint64_t durationMs = 0;
};

// The record with every text field valid UTF-8: file names and serial strings may be in the
// operator's code page; such bytes become \xHH (see common/utf8_text.h) before any store sees them.
ProductionRecord withValidText(ProductionRecord record);

// One JSON object on one line, ending in '\n'. Keys are camelCase, the names of the fields above;
// optionWords and chipId as "0x%08X" strings, serialNumber absent when there is none.
std::string toJsonLine(const ProductionRecord& record);
// The record of one line; nothing when the line is not a record (a torn or foreign line).
std::optional<ProductionRecord> fromJsonLine(const std::string& line);

// The local time now for a record's time field, with milliseconds and the zone's offset:
// "2026-12-12T22:04:05.123+01:00".
std::string isoTimeNow();
// The SHA-256 of `bytes` as 64 lowercase hex digits.
std::string sha256Hex(std::span<const uint8_t> bytes);

// A store that cannot take a record or hand out a number. The message says what and why, for the
// operator ("cannot write /x/prod.jsonl: Permission denied").
class StoreError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Where records go. Opening a sink checks that it can take records, so that no unit is programmed
// without one. append() writes the record durably before it returns, and may be called from several
// threads at once.
class RecordSink {
public:
    virtual ~RecordSink() = default;
    virtual void append(const ProductionRecord& record) = 0;  // throws StoreError
};

// One number reserved for one unit: the number and the reservation's own mark. Only the unit that
// holds the ticket settles the number, even after the same number has been released and reserved
// again for another unit.
struct SerialTicket {
    uint32_t number = 0;
    std::string token;
};

// How a reserved number leaves its reservation.
enum class SerialFate {
    Commit,      // the unit passed: the number is in its chip for good
    Release,     // the unit failed: the next unit gets the number
    Quarantine,  // the number may be in a chip that has no passing record: an operator decides
};

// Where serial numbers come from. A number is reserved for a unit before it is programmed, then
// committed (the unit passed every step), released (it failed: the next unit gets it) or quarantined
// (it may be in a chip whose outcome is not known: never handed out again unless an operator says
// so). No number is handed out twice. Thread-safe.
class SerialSource {
public:
    virtual ~SerialSource() = default;
    virtual SerialTicket reserve() = 0;                                    // throws StoreError
    virtual void settle(const SerialTicket& ticket, SerialFate fate) = 0;  // throws StoreError
    // When `sink` is the store these numbers come from: writes the unit's record and settles its
    // ticket in one transaction, and returns true (throws StoreError when neither happened). False,
    // with nothing done, when the numbers are kept apart from the records.
    virtual bool settleWithRecord(RecordSink& /*sink*/, const ProductionRecord& /*record*/,
                                  const SerialTicket& /*ticket*/, SerialFate /*fate*/)
    {
        return false;
    }
};

}  // namespace burnix
