#pragma once
// Wraps a backend (usually the simulator) and lets a test rewrite what the writer answers to
// get-feature reports, to play a writer that misbehaves in one precise way.
#include "link/hid_backend.h"

#include <functional>
#include <memory>

namespace burnix::testing_support {

class InterceptingBackend final : public HidBackend {
public:
    // Called after every successful get-feature with its 1-based number and the device's product ID.
    using GetFeatureHook = std::function<void(int number, uint16_t productId, std::span<uint8_t> report)>;

    InterceptingBackend(HidBackend& inner, GetFeatureHook hook) : inner_(inner), hook_(std::move(hook)) {}

    // Called before every transfer (set-feature, get-feature, input read).
    std::function<void()> onTransfer = [] {};

    std::vector<std::string> enumerate() override { return inner_.enumerate(); }
    std::vector<HidDeviceEntry> describe() override { return inner_.describe(); }
    std::string lockFile(const HidDeviceEntry& entry) override { return inner_.lockFile(entry); }
    std::unique_ptr<HidDevice> open(const std::string& path) override;

private:
    class Device;
    HidBackend& inner_;
    GetFeatureHook hook_;
    int getFeatures_ = 0;
};

class InterceptingBackend::Device final : public HidDevice {
public:
    Device(std::unique_ptr<HidDevice> inner, InterceptingBackend& owner) : inner_(std::move(inner)), owner_(owner) {}
    HidAttributes attributes() override { return inner_->attributes(); }
    size_t inputReportLength() override { return inner_->inputReportLength(); }
    bool setFeature(std::span<const uint8_t> report) override
    {
        owner_.onTransfer();
        return inner_->setFeature(report);
    }
    int getFeature(std::span<uint8_t> report) override
    {
        owner_.onTransfer();
        const int got = inner_->getFeature(report);
        if (got > 0) owner_.hook_(++owner_.getFeatures_, inner_->attributes().productId, report);
        return got;
    }
    ReadResult readInput(std::span<uint8_t> report, uint32_t timeoutMs) override
    {
        owner_.onTransfer();
        return inner_->readInput(report, timeoutMs);
    }

private:
    std::unique_ptr<HidDevice> inner_;
    InterceptingBackend& owner_;
};

inline std::unique_ptr<HidDevice> InterceptingBackend::open(const std::string& path)
{
    auto device = inner_.open(path);
    if (!device) return nullptr;
    return std::make_unique<Device>(std::move(device), *this);
}

}  // namespace burnix::testing_support
