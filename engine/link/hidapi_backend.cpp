#include "link/hidapi_backend.h"

#include "link/protocol.h"
#include "link/report_descriptor.h"
#include "platform/writer_lock.h"

#include <hidapi/hidapi.h>

#include <algorithm>
#include <cwchar>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>

namespace burnix {
namespace {

// hidapi keeps one error text for the whole library, which hid_enumerate, hid_open_path and the
// lazily built device information free and replace without a lock of their own: a gang opening its
// writers from several threads at once would free it twice. Those calls go through this mutex; the
// transfers on an open device keep their errors per device and need none.
std::mutex libraryMutex;

std::string narrow(const wchar_t* text)
{
    if (!text) return "unknown hidapi error";
    std::string out;
    for (; *text; ++text) out += (*text < 0x80) ? static_cast<char>(*text) : '?';
    return out;
}

// hidraw exposes the report descriptor in sysfs; 65 (64 bytes of data) when it cannot be read,
// the interrupt size of a full-speed device.
size_t inputReportLengthFromSysfs(const std::string& devicePath)
{
    const std::filesystem::path node(devicePath);  // /dev/hidrawN
    std::ifstream file("/sys/class/hidraw/" + node.filename().string() + "/device/report_descriptor", std::ios::binary);
    const std::vector<uint8_t> descriptor((std::istreambuf_iterator<char>(file)), {});
    const size_t length = inputReportLengthOf(descriptor);
    return length ? length : 65;
}

class HidapiDevice final : public HidDevice {
public:
    HidapiDevice(hid_device* handle, HidAttributes attributes, size_t inputLength)
        : handle_(handle), attributes_(attributes), inputLength_(inputLength)
    {
    }
    ~HidapiDevice() override { hid_close(handle_); }

    HidAttributes attributes() override { return attributes_; }
    size_t inputReportLength() override { return inputLength_; }

    bool setFeature(std::span<const uint8_t> report) override
    {
        return hid_send_feature_report(handle_, report.data(), report.size()) == static_cast<int>(report.size());
    }

    int getFeature(std::span<uint8_t> report) override
    {
        return hid_get_feature_report(handle_, report.data(), report.size());
    }

    ReadResult readInput(std::span<uint8_t> report, uint32_t timeoutMs) override
    {
        if (report.size() < 2) return ReadResult::Error;
        // hidapi drops the report-ID byte of an unnumbered input report: read one byte further on
        // and put the report ID back in front, as the callers count it.
        const int got = hid_read_timeout(handle_, report.data() + 1, report.size() - 1, static_cast<int>(timeoutMs));
        if (got < 0) return ReadResult::Error;
        if (got == 0) return ReadResult::TimedOut;
        report[0] = 0;
        return ReadResult::Ok;
    }

    std::string lastError() override { return narrow(hid_error(handle_)); }

    std::string serialNumber() override
    {
        wchar_t serial[128] = {};
        const std::lock_guard guard(libraryMutex);
        if (hid_get_serial_number_string(handle_, serial, 127) != 0) return {};
        return narrow(serial);
    }

private:
    hid_device* handle_;
    HidAttributes attributes_;
    size_t inputLength_;
};

class HidapiBackend final : public HidBackend {
public:
    HidapiBackend() { initialised_ = hid_init() == 0; }
    ~HidapiBackend() override { hid_exit(); }

    std::vector<std::string> enumerate() override
    {
        std::vector<std::string> paths;
        if (!initialised_) return paths;
        const std::lock_guard guard(libraryMutex);
        hid_device_info* list = hid_enumerate(protocol::writerVendorId(), 0);
        for (hid_device_info* info = list; info; info = info->next)
            if (info->path) paths.emplace_back(info->path);
        hid_free_enumeration(list);
        return paths;
    }

    std::vector<HidDeviceEntry> describe() override
    {
        std::vector<HidDeviceEntry> entries;
        if (!initialised_) return entries;
        const std::lock_guard guard(libraryMutex);
        hid_device_info* list = hid_enumerate(protocol::writerVendorId(), 0);
        for (hid_device_info* info = list; info; info = info->next)
            if (info->path)
                entries.push_back({info->path, info->vendor_id, info->product_id,
                                   info->serial_number ? narrow(info->serial_number) : std::string()});
        hid_free_enumeration(list);
        return entries;
    }

    std::string lockFile(const HidDeviceEntry& entry) override { return usbLockFile(entry.serial, entry.path); }

    std::unique_ptr<HidDevice> open(const std::string& path) override
    {
        if (!initialised_) return nullptr;
        HidAttributes attributes;
        hid_device* handle = nullptr;
        {
            const std::lock_guard guard(libraryMutex);
            handle = hid_open_path(path.c_str());
            if (!handle) return nullptr;
            if (const hid_device_info* info = hid_get_device_info(handle)) {
                attributes.vendorId = info->vendor_id;
                attributes.productId = info->product_id;
            }
        }
        return std::make_unique<HidapiDevice>(handle, attributes, inputReportLengthFromSysfs(path));
    }

private:
    bool initialised_ = false;
};

}  // namespace

HidBackend& hidapiBackend()
{
    static HidapiBackend backend;
    return backend;
}

}  // namespace burnix
