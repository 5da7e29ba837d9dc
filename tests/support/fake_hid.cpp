/*
 * Implements the scripted HID fake: FakeBackend keeps one entry per added path, holding its script
 * and a heap-held log, and open hands a FakeDevice references to that entry's script and log. Each
 * transfer on the device consumes the script's queues and appends what it saw to the log, so a
 * test fills the script before the link runs and inspects the log afterwards. The opened and
 * closed counters move with the device's lifetime.
 */
#include "support/fake_hid.h"

#include "platform/clock.h"

#include <algorithm>

namespace burnix::testing_support {
namespace {

class FakeDevice final : public HidDevice {
public:
    // Opening counts in the constructor and closing in the destructor, so opened minus closed is
    // the number of live devices.
    FakeDevice(FakeDeviceScript& script, FakeDeviceLog& log) : script_(script), log_(log) { ++log_.opened; }
    ~FakeDevice() override { ++log_.closed; }

    HidAttributes attributes() override { return script_.attributes; }
    size_t inputReportLength() override { return script_.inputReportLength; }

    bool setFeature(std::span<const uint8_t> report) override
    {
        log_.setFeatures.emplace_back(report.begin(), report.end());
        // The report is logged before the check, so the count is 1-based: with failSetFeatureAt =
        // 3 the third call fails, and 0 never matches.
        return log_.setFeatures.size() != script_.failSetFeatureAt;
    }

    int getFeature(std::span<uint8_t> report) override
    {
        log_.getFeatureSizes.push_back(report.size());
        // The short count is returned without consuming queued data, so the next get-feature still
        // gets the next payload.
        if (log_.getFeatureSizes.size() == script_.shortGetFeatureAt) return 7;
        if (script_.getFeatureData.empty()) return -1;
        const std::vector<uint8_t> data = std::move(script_.getFeatureData.front());
        script_.getFeatureData.pop_front();
        // Byte 0 is left alone and the payload fills from byte 1, cut to size - 1: a 65-byte
        // buffer takes at most 64 bytes, and a shorter payload leaves the tail untouched. The full
        // size is reported either way.
        std::copy_n(data.begin(), std::min(data.size(), report.size() - 1), report.begin() + 1);
        return static_cast<int>(report.size());
    }

    ReadResult readInput(std::span<uint8_t> report, uint32_t timeoutMs) override
    {
        log_.reads.emplace_back(report.size(), timeoutMs);
        if (script_.inputReports.empty()) {
            // Only a time-out waits, for the full time-out on the shared clock; other scripted
            // results return at once.
            if (script_.whenNoInput == ReadResult::TimedOut) clock().sleepMs(timeoutMs);
            return script_.whenNoInput;
        }
        const std::vector<uint8_t> data = std::move(script_.inputReports.front());
        script_.inputReports.pop_front();
        // Input replies already carry their report ID, so they are copied from byte 0.
        std::copy_n(data.begin(), std::min(data.size(), report.size()), report.begin());
        return ReadResult::Ok;
    }

private:
    FakeDeviceScript& script_;
    FakeDeviceLog& log_;
};

}  // namespace

FakeDeviceLog& FakeBackend::add(std::string path, FakeDeviceScript script)
{
    entries_.push_back({std::move(path), std::move(script)});
    return *entries_.back().log;
}

FakeDeviceScript& FakeBackend::script(const std::string& path)
{
    // The path must have been added; with duplicate paths the first entry wins.
    return std::find_if(entries_.begin(), entries_.end(), [&](const Entry& e) { return e.path == path; })->script;
}

std::vector<std::string> FakeBackend::enumerate()
{
    std::vector<std::string> paths;
    for (const Entry& entry : entries_) paths.push_back(entry.path);
    return paths;
}

std::vector<HidDeviceEntry> FakeBackend::describe()
{
    std::vector<HidDeviceEntry> entries;
    for (const Entry& entry : entries_)
        entries.push_back({entry.path, entry.script.attributes.vendorId, entry.script.attributes.productId, {}});
    return entries;
}

std::unique_ptr<HidDevice> FakeBackend::open(const std::string& path)
{
    for (Entry& entry : entries_)
        if (entry.path == path && entry.script.opens) return std::make_unique<FakeDevice>(entry.script, *entry.log);
    return nullptr;
}

}  // namespace burnix::testing_support
