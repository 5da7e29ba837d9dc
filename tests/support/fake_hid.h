#pragma once
// A scripted HID backend for the transport tests: devices with chosen IDs, recorded reports, queued
// answers and failures at chosen reports.
#include "link/hid_backend.h"

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace burnix::testing_support {

struct FakeDeviceScript {
    HidAttributes attributes;
    size_t inputReportLength = 65;
    bool opens = true;
    uint32_t failSetFeatureAt = 0;  // 1-based report number that fails
    uint32_t shortGetFeatureAt = 0;
    std::deque<std::vector<uint8_t>> getFeatureData;  // payload of successive get-feature reports
    std::deque<std::vector<uint8_t>> inputReports;    // successive status replies, report ID included
    ReadResult whenNoInput = ReadResult::TimedOut;
};

struct FakeDeviceLog {
    int opened = 0;
    int closed = 0;
    std::vector<std::vector<uint8_t>> setFeatures;
    std::vector<size_t> getFeatureSizes;
    std::vector<std::pair<size_t, uint32_t>> reads;  // (buffer size, time-out)
};

class FakeBackend final : public HidBackend {
public:
    // Adds a device; the returned log stays valid for the backend's life.
    FakeDeviceLog& add(std::string path, FakeDeviceScript script);
    FakeDeviceScript& script(const std::string& path);

    std::vector<std::string> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    // Described from the scripts, without opening (so the logs count only the link's own opens).
    std::vector<HidDeviceEntry> describe() override;

private:
    struct Entry {
        std::string path;
        FakeDeviceScript script;
        std::unique_ptr<FakeDeviceLog> log = std::make_unique<FakeDeviceLog>();
    };
    std::vector<Entry> entries_;
};

// Installs a backend for the lifetime of the scope.
class ScopedBackend {
public:
    explicit ScopedBackend(HidBackend& backend) { setBackend(&backend); }
    ~ScopedBackend() { setBackend(nullptr); }
};

}  // namespace burnix::testing_support
