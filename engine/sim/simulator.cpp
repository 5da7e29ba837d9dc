// The simulator as an HID backend: device handles, restarts and re-enumeration, fault injection,
// the record of the transfers, the timing model and persistence around the writer model.
#include "sim/simulator.h"

#include "platform/clock.h"
#include "sim/fault_injector.h"
#include "sim/writer_model.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <iostream>
#include <mutex>

namespace burnix::sim {

class SimDevice;

class Simulator::Impl {
public:
    explicit Impl(WriterState initial) : state(std::move(initial)) {}
    ~Impl();

    // Asked from any thread: the writer list looks at every writer while their own callers drive them.
    bool present() const { return !gone_ && clock().nowMs() >= visibleAtMs_; }
    uint16_t productId() const
    {
        const std::lock_guard guard(modeMutex_);
        return state.mode == WriterMode::Loader ? protocol::kLoaderProductId : protocol::kWriterProductId;
    }
    // Sets the faults (restarting their counters); the writer is present again unless they say not.
    void setFaults(const Faults& set)
    {
        faults.set(set);
        gone_ = faults.vanished();
    }

    std::unique_ptr<HidDevice> open(const std::string& path);
    void close(SimDevice& device);
    bool setFeature(const SimDevice& device, std::span<const uint8_t> report);
    int getFeature(const SimDevice& device, std::span<uint8_t> report);
    ReadResult readInput(const SimDevice& device, std::span<uint8_t> report, uint32_t timeoutMs);

    void reload();
    void save();
    void record(ExchangeKind kind, const SimDevice& device, std::span<const uint8_t> bytes, bool ok);

    WriterState state;
    std::vector<std::string> violations;
    WriterModel model{state, violations};
    FaultInjector faults;
    bool recording = false;
    std::vector<Exchange> exchanges;
    std::vector<SimDevice*> devices;
    std::optional<std::filesystem::path> stateDir;
    std::string persistenceError;
    uint64_t chargedUs = 0;  // timing model: everything charged so far
    std::string devicePath = kSimulatorPath;
    std::string serial = kSimulatorSerial;

private:
    struct QueuedReply {
        uint8_t tag;
        uint16_t status;
        uint64_t readyAtUs;
    };

    // A transfer on a handle from before a restart, or on a writer that vanished, goes nowhere.
    bool reachable(const SimDevice& device);
    void spend(uint32_t microseconds);
    void afterReport();
    void restart(WriterMode mode, uint32_t bootMs);

    // Guards the writer's mode, and the whole state where it is replaced, against the writer list.
    mutable std::mutex modeMutex_;
    // Whether the writer vanished (a fault): the writer list looks while the caller counts transfers.
    std::atomic<bool> gone_ = false;
    std::deque<QueuedReply> replies_;
    uint64_t boot_ = 0;  // bumped by every restart; handles remember the boot they opened
    // The writer re-enumerates at this clock() time. Atomic: other threads look at the writer list
    // while this writer's own caller restarts it.
    std::atomic<uint64_t> visibleAtMs_ = 0;
    uint64_t busyUntilUs_ = 0;  // timing model: the wire is busy until then (clock() time, in µs)
};

class SimDevice final : public HidDevice {
public:
    SimDevice(Simulator::Impl* owner, uint64_t boot, uint16_t productId)
        : owner_(owner), boot_(boot), productId_(productId)
    {
    }
    ~SimDevice() override
    {
        if (owner_) owner_->close(*this);
    }

    HidAttributes attributes() override { return {protocol::writerVendorId(), productId_}; }
    size_t inputReportLength() override { return owner_ ? owner_->state.inputReportLength : 0; }
    bool setFeature(std::span<const uint8_t> report) override { return owner_ && owner_->setFeature(*this, report); }
    int getFeature(std::span<uint8_t> report) override { return owner_ ? owner_->getFeature(*this, report) : -1; }
    ReadResult readInput(std::span<uint8_t> report, uint32_t timeoutMs) override
    {
        return owner_ ? owner_->readInput(*this, report, timeoutMs) : ReadResult::Error;
    }
    std::string lastError() override { return lastError_; }

    void detach() { owner_ = nullptr; }
    uint64_t boot() const { return boot_; }
    uint16_t productId() const { return productId_; }
    void fail(std::string text) const { lastError_ = std::move(text); }

private:
    Simulator::Impl* owner_;
    uint64_t boot_;
    uint16_t productId_;
    mutable std::string lastError_;
};

Simulator::Impl::~Impl()
{
    // Handles that outlive the simulator fail every transfer instead of touching freed memory.
    for (SimDevice* device : devices) device->detach();
}

std::unique_ptr<HidDevice> Simulator::Impl::open(const std::string& path)
{
    if (path != devicePath) return nullptr;
    if (stateDir && devices.empty()) reload();
    if (!present()) return nullptr;
    auto device = std::make_unique<SimDevice>(this, boot_, productId());
    // Input reports queue per open handle (as hidraw keeps them): a first handle starts with none,
    // so a reply left over from an earlier, aborted call never answers a new one.
    if (devices.empty()) replies_.clear();
    devices.push_back(device.get());
    record(ExchangeKind::Open, *device, {}, true);
    return device;
}

void Simulator::Impl::close(SimDevice& device)
{
    record(ExchangeKind::Close, device, {}, true);
    std::erase(devices, &device);
    // A real writer gives up a stream the host stopped feeding after a short pause (see the model);
    // the simulated one does so as soon as the host has closed the device, pause or not.
    if (devices.empty()) model.abandonTransfers();
    if (stateDir) save();
}

bool Simulator::Impl::reachable(const SimDevice& device)
{
    const bool vanished = faults.countTransfer();
    if (vanished) gone_ = true;
    if (vanished)
        device.fail("the writer is gone");
    else if (device.boot() != boot_)
        device.fail("the writer restarted; the handle is stale");
    return !vanished && device.boot() == boot_;
}

bool Simulator::Impl::setFeature(const SimDevice& device, std::span<const uint8_t> report)
{
    bool ok = reachable(device) && !faults.failSetFeature();
    if (ok) {
        if (state.timing.enabled) spend(state.timing.setFeatureUs);
        ok = model.setFeature(report, clock().nowMs());
        afterReport();
    }
    if (!ok) device.fail("set-feature failed");
    record(ExchangeKind::SetFeature, device, report, ok);
    return ok;
}

int Simulator::Impl::getFeature(const SimDevice& device, std::span<uint8_t> report)
{
    if (!reachable(device)) {
        record(ExchangeKind::GetFeature, device, {}, false);
        return -1;
    }
    const FaultInjector::GetFault fault = faults.getFeatureFault();
    if (fault == FaultInjector::GetFault::Fail) {
        device.fail("get-feature failed");
        record(ExchangeKind::GetFeature, device, {}, false);
        return -1;
    }
    if (report.size() != protocol::kFeatureInReportSize || report[0] != 0) {
        violations.push_back("get-feature of " + std::to_string(report.size()) +
                             " bytes or with a report ID other than 0 (the writer delivers 1025 bytes, ID 0)");
        record(ExchangeKind::GetFeature, device, {}, false);
        return -1;
    }
    if (state.timing.enabled) spend(state.timing.getFeatureUs);
    std::optional<FeatureBlock> block = model.nextFeatureBlock();
    if (!block) {
        device.fail("get-feature failed: the writer has nothing to send");
        record(ExchangeKind::GetFeature, device, {}, false);
        return -1;
    }
    faults.corruptRead(*block);
    std::fill(report.begin(), report.end(), 0);
    std::copy(block->bytes.begin(), block->bytes.end(), report.begin() + 1);
    const size_t delivered = fault == FaultInjector::GetFault::Short ? report.size() / 2 : report.size();
    record(ExchangeKind::GetFeature, device, report.first(delivered), true);
    return static_cast<int>(delivered);
}

ReadResult Simulator::Impl::readInput(const SimDevice& device, std::span<uint8_t> report, uint32_t timeoutMs)
{
    if (!reachable(device)) {
        record(ExchangeKind::ReadInput, device, {}, false);
        return ReadResult::Error;
    }
    const uint64_t nowUs = clock().nowUs();
    const bool due = !replies_.empty() && replies_.front().readyAtUs <= nowUs + uint64_t(timeoutMs) * 1000;
    if (!due) {
        // Nothing comes (or it comes too late): the read runs out its time-out; a late reply stays
        // queued, as on the wire.
        clock().sleepMs(timeoutMs);
        record(ExchangeKind::ReadInput, device, {}, false);
        return ReadResult::TimedOut;
    }
    const QueuedReply reply = replies_.front();
    replies_.pop_front();
    if (reply.readyAtUs > nowUs) clock().sleepUntilUs(reply.readyAtUs);
    // Laid out as Windows delivers it: report ID, tag echo, a byte not examined, status.
    std::fill(report.begin(), report.end(), 0);
    uint8_t bytes[5] = {0, reply.tag, 0};
    protocol::writeLe(bytes, 3, reply.status, 2);
    std::copy_n(bytes, std::min(report.size(), sizeof bytes), report.begin());
    const size_t length = std::min<size_t>(report.size(), state.inputReportLength);
    record(ExchangeKind::ReadInput, device, report.first(length), true);
    return ReadResult::Ok;
}

// Transfers are charged against a deadline rather than slept one by one, so the small overshoot of
// every sleep does not add up over thousands of reports: a long stream takes what the model charges.
constexpr uint64_t kPaceAheadUs = 10'000;

void Simulator::Impl::spend(uint32_t microseconds)
{
    const uint64_t nowUs = clock().nowUs();
    if (busyUntilUs_ < nowUs) busyUntilUs_ = nowUs;  // the wire was idle: charge from now on
    busyUntilUs_ += microseconds;
    chargedUs += microseconds;
    // Sleeping only once the wire is well ahead lets the host's own work between reports overlap
    // with the charged time, as it does on a real bus.
    if (busyUntilUs_ - nowUs >= kPaceAheadUs) clock().sleepUntilUs(busyUntilUs_);
}

void Simulator::Impl::afterReport()
{
    // The target starts its work once the report is off the wire.
    const uint64_t startUs = std::max(clock().nowUs(), busyUntilUs_);
    for (const OutgoingReply& produced : model.takeReplies()) {
        const std::optional<OutgoingReply> sent = faults.shape(produced);
        if (!sent) continue;
        const uint64_t busyUs = state.timing.enabled ? uint64_t(sent->busyMs) * 1000 : 0;
        chargedUs += busyUs;
        replies_.push_back({sent->tag, sent->status, startUs + busyUs});
    }
    switch (model.takeRestart()) {
    case Restart::IntoLoader: restart(WriterMode::Loader, state.loaderBootMs); break;
    case Restart::IntoNormal: restart(WriterMode::Normal, state.normalBootMs); break;
    case Restart::None: break;
    }
}

void Simulator::Impl::restart(WriterMode mode, uint32_t bootMs)
{
    ++boot_;
    replies_.clear();
    model.resetSession();
    {
        const std::lock_guard guard(modeMutex_);
        state.mode = mode;
    }
    visibleAtMs_ = clock().nowMs() + bootMs;
    // Saved at once: a process that stops now must find the writer in its new mode.
    if (stateDir) save();
}

void Simulator::Impl::reload()
{
    std::string error;
    if (std::optional<WriterState> loaded = loadState(*stateDir, &error)) {
        const std::lock_guard guard(modeMutex_);
        state = std::move(*loaded);
        persistenceError.clear();
    } else if (!error.empty()) {
        std::cerr << "burnix: " << error << "; starting from a fresh writer\n";
        persistenceError = error;
        const std::lock_guard guard(modeMutex_);
        state = defaultState();
    }
    // No files yet: the state this simulator started with stands.
}

void Simulator::Impl::save()
{
    std::string error;
    if (!saveState(*stateDir, state, &error)) {
        std::cerr << "burnix: " << error << "\n";
        persistenceError = error;
    }
}

void Simulator::Impl::record(ExchangeKind kind, const SimDevice& device, std::span<const uint8_t> bytes, bool ok)
{
    if (!recording) return;
    exchanges.push_back(
        {kind, device.productId(), std::vector<uint8_t>(bytes.begin(), bytes.end()), ok, clock().nowMs()});
}

// ---- Simulator -----------------------------------------------------------------------------------

Simulator::Simulator(WriterState initial) : impl_(std::make_unique<Impl>(std::move(initial))) {}

Simulator::~Simulator() = default;

std::unique_ptr<Simulator> Simulator::persistent(const std::filesystem::path& stateDir)
{
    auto simulator = std::make_unique<Simulator>();
    simulator->impl_->stateDir = stateDir;
    std::error_code ignored;  // a directory that cannot be made shows up when saving
    std::filesystem::create_directories(stateDir, ignored);
    simulator->impl_->reload();
    return simulator;
}

const std::string& Simulator::persistenceError() const { return impl_->persistenceError; }

WriterState& Simulator::state() { return impl_->state; }

void Simulator::setFaults(const Faults& faults)
{
    // A writer that vanished and comes back has been unplugged: it starts afresh, as after a restart.
    if (impl_->faults.vanished()) impl_->model.resetSession();
    impl_->setFaults(faults);
}

void Simulator::recordExchanges(bool on) { impl_->recording = on; }

const std::vector<Exchange>& Simulator::exchanges() const { return impl_->exchanges; }

void Simulator::clearExchanges() { impl_->exchanges.clear(); }

const std::vector<std::string>& Simulator::violations() const { return impl_->violations; }

size_t Simulator::openDevices() const { return impl_->devices.size(); }

uint64_t Simulator::chargedUs() const { return impl_->chargedUs; }

std::vector<std::string> Simulator::enumerate()
{
    if (!impl_->present()) return {};
    return {impl_->devicePath};
}

std::vector<HidDeviceEntry> Simulator::describe()
{
    if (!impl_->present()) return {};
    return {{impl_->devicePath, protocol::writerVendorId(), impl_->productId(), impl_->serial}};
}

std::string Simulator::lockFile(const HidDeviceEntry&)
{
    return impl_->stateDir ? (*impl_->stateDir / "writer.lock").string() : std::string();
}

void Simulator::setIdentity(std::string path, std::string serial)
{
    impl_->devicePath = std::move(path);
    impl_->serial = std::move(serial);
}

const std::string& Simulator::serial() const { return impl_->serial; }

std::unique_ptr<HidDevice> Simulator::open(const std::string& path) { return impl_->open(path); }

}  // namespace burnix::sim
