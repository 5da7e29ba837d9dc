#pragma once
// The HID transport interface: list, open, set feature, get feature, read an input report with a
// time-out, close (by destroying the device). hidapi drives real writers; the simulator is another
// implementation of the same interface.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace burnix {

struct HidAttributes {
    uint16_t vendorId = 0;
    uint16_t productId = 0;
};

enum class ReadResult { Ok, TimedOut, Error };

class HidDevice {
public:
    virtual ~HidDevice() = default;  // closes the device
    virtual HidAttributes attributes() = 0;
    // Input report length in bytes, counting the report-ID byte.
    virtual size_t inputReportLength() = 0;
    // Sends one feature report; report[0] is the report ID. True when the whole report went out.
    virtual bool setFeature(std::span<const uint8_t> report) = 0;
    // Fetches one feature report into `report` (report[0] holds the report ID on entry).
    // Returns the bytes delivered, counting the report-ID byte, or -1 on failure.
    virtual int getFeature(std::span<uint8_t> report) = 0;
    // Reads one input report laid out as Windows delivers it: report[0] = report ID, then the data.
    // Waits at most timeoutMs.
    virtual ReadResult readInput(std::span<uint8_t> report, uint32_t timeoutMs) = 0;
    // The platform's text for the last failure, for traces and diagnostics.
    virtual std::string lastError() { return {}; }
    // The device's USB serial number; "" when it has none.
    virtual std::string serialNumber() { return {}; }
};

// One present HID interface as enumeration describes it, without opening it.
struct HidDeviceEntry {
    std::string path;
    uint16_t vendorId = 0;
    uint16_t productId = 0;
    std::string serial;
};

class HidBackend {
public:
    virtual ~HidBackend() = default;
    // Paths of the present HID interfaces, in enumeration order.
    virtual std::vector<std::string> enumerate() = 0;
    // Opens one; nullptr when it cannot be opened.
    virtual std::unique_ptr<HidDevice> open(const std::string& path) = 0;
    // The present interfaces with their IDs and serial numbers, in enumeration order. This default
    // opens each one to ask; backends that know without opening say so themselves.
    virtual std::vector<HidDeviceEntry> describe()
    {
        std::vector<HidDeviceEntry> entries;
        for (const std::string& path : enumerate()) {
            std::unique_ptr<HidDevice> device = open(path);
            if (!device) continue;
            const HidAttributes attributes = device->attributes();
            entries.push_back({path, attributes.vendorId, attributes.productId, device->serialNumber()});
        }
        return entries;
    }
    // The file that locks this writer against other callers, in this process and others; "" for a
    // writer that lives only in this process, which is then locked in memory.
    virtual std::string lockFile(const HidDeviceEntry&) { return {}; }
};

// The backend in use: one a test installed, else the environment's choice: BURNIX_WRITER unset or
// empty (or "usb") USB writers through hidapi, "simulator" the simulated writer, "none" no writer.
// Any other value finds no writer.
HidBackend& activeBackend();
// Why the environment's choice finds no writer: BURNIX_WRITER is "none" or a value nobody knows;
// empty otherwise.
std::string backendProblem();
// Installs a backend for the process (nullptr returns to the environment's choice). Not owned.
void setBackend(HidBackend* backend);

}  // namespace burnix
