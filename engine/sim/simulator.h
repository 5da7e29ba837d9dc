#pragma once
// The writer simulator: a model of the writer as the engine sees it over USB HID. It takes the same
// 129-byte (and, for the loader, 65-byte) set-feature reports, answers 1025-byte get-feature reports
// and input-report status replies with the tag echo, and keeps the state a real writer keeps: its
// firmware versions, one attached target (part, chip ID, flash, option words, lock) and the off-line
// store. Tests drive it in-process with fault injection and the virtual clock; the command-line
// program and the desktop program use a persistent one (BURNIX_WRITER=simulator), which may serve a
// session of any length: it keeps nothing per transfer unless asked to (recordExchanges).
#include "link/hid_backend.h"
#include "link/protocol.h"

#include <array>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace burnix::sim {

// The path and serial number a lone simulated writer enumerates with.
inline constexpr char kSimulatorPath[] = "sim:writer";
inline constexpr char kSimulatorSerial[] = "SIM0001";

// Which firmware the writer runs: its normal firmware (product 0x0326) or its loader (0x030B).
enum class WriterMode : uint8_t { Normal, Loader };

struct TargetState {
    bool present = true;                // false: attach answers 3 (no target)
    int bodyIndex = 0;                  // the part on the socket
    uint32_t chipId = 0;                // what the writer reads from it
    std::vector<uint8_t> flash;         // flashSize bytes of the part
    std::vector<uint32_t> optionWords;  // optionWordCount words of the part
};

struct OffLineStore {
    uint32_t imageAddress = 0;
    std::vector<uint8_t> image;
    std::array<uint8_t, protocol::kOffLineInfoReadSize> info;  // all 0xFF: no project
    OffLineStore() { info.fill(0xFF); }
};

struct TimingModel {
    bool enabled = false;          // off by default: the simulator answers at once
    uint32_t setFeatureUs = 1000;  // one 129-byte set-feature report at USB full speed
    uint32_t getFeatureUs = 3000;  // one 1025-byte get-feature report
    uint32_t pageEraseMs = 25;
    uint32_t wholeChipEraseMs = 400;
    uint32_t programUsPerByte = 10;
};

struct WriterState {
    uint32_t mainVersion = protocol::kMainFirmwareVersion;
    uint16_t subVersion = protocol::kSubFirmwareVersion;
    uint8_t family = protocol::kCortexM3Family;
    // What the handshake reports after a successful main-firmware or sub-MCU update.
    uint32_t mainVersionAfterUpdate = protocol::kMainFirmwareVersion;
    uint8_t familyAfterUpdate = protocol::kCortexM3Family;
    uint16_t subVersionAfterUpdate = protocol::kSubFirmwareVersion;
    uint8_t inputReportLength = 65;  // counts the report-ID byte
    uint32_t loaderBootMs = 1500;    // from the enter-update command until the loader enumerates
    uint32_t normalBootMs = 500;     // from the loader's start packet until the writer enumerates
    // The writer clears its off-line store after the image download command; image data that comes
    // sooner is a protocol breach (the host must pause this long).
    uint32_t offLineEraseMs = 2000;
    WriterMode mode = WriterMode::Normal;
    TargetState target;
    OffLineStore offLine;
    TimingModel timing;
};

// A writer with current firmware and a blank, unlocked target of the given part.
WriterState defaultState(int bodyIndex = 0);
// A fresh target of the part: flash at the erased value, default option words, the part's chip ID.
TargetState blankTarget(int bodyIndex);
// TK10: the option words say LOCK; TK60: the low byte of word 0 is not 0xA5.
bool isLocked(const TargetState& target);
// Rewrites the option words so that the target is locked.
void lockTarget(TargetState& target);
// Programs bytes into flash starting at `at`, as flash cells take them: a bit can only move from its
// erased value to the programmed one (erased 0xFF: new = old AND data; erased 0x00: new = old OR
// data), so programming over data that was never erased leaves a mix that Verify catches.
void programFlash(std::span<uint8_t> flash, size_t at, std::span<const uint8_t> data, uint8_t blankValue);

// Faults to inject. Counters are 1-based and count from the moment the faults were set (setFaults);
// 0 disables a fault.
struct Faults {
    uint32_t failSetFeatureAt = 0;   // the n-th set-feature report fails
    uint32_t failGetFeatureAt = 0;   // the n-th get-feature report fails
    uint32_t shortGetFeatureAt = 0;  // the n-th get-feature report delivers half its bytes
    uint32_t dropReplyAt = 0;        // the n-th status reply never comes
    bool dropAllReplies = false;     // no status reply ever comes
    uint32_t wrongTagAt = 0;         // the n-th status reply echoes a wrong tag
    // The writer disappears after this many transfers of any kind (set-feature, get-feature, input
    // read): the next one fails, as does every later one, and enumerate() finds nothing.
    uint32_t vanishAfterReports = 0;
    // Status value forced into every reply to one command ((operation << 8) | object).
    std::optional<std::pair<uint16_t, uint16_t>> forceStatus{};
    // Flash byte at this offset reads back inverted (a verify difference).
    std::optional<uint32_t> corruptReadAt{};
};

enum class ExchangeKind { Open, Close, SetFeature, GetFeature, ReadInput };

// One recorded transfer, bytes as they crossed (report-ID byte included).
struct Exchange {
    ExchangeKind kind;
    uint16_t productId = 0;  // under which the device was enumerated
    std::vector<uint8_t> bytes;
    bool ok = true;
    uint64_t atMs = 0;  // clock() time of the transfer
};

class Simulator final : public HidBackend {
public:
    explicit Simulator(WriterState initial = defaultState());
    ~Simulator() override;

    // A simulator whose state is loaded from and saved to `stateDir` (created when missing): it is
    // read on every open (while no other handle is open) and written on every close and whenever the
    // writer restarts, so consecutive processes see the same writer. Without saved files it starts
    // from defaultState(); a damaged state file is reported (persistenceError, stderr) and replaced by
    // the default state.
    static std::unique_ptr<Simulator> persistent(const std::filesystem::path& stateDir);
    // The last load or save failure of a persistent simulator; empty when all went well.
    const std::string& persistenceError() const;

    WriterState& state();
    void setFaults(const Faults& faults);  // also restarts the fault counters
    // With `on`, every transfer from now on is kept in exchanges(), for tests that look at the wire;
    // off (the default), nothing is kept.
    void recordExchanges(bool on = true);
    const std::vector<Exchange>& exchanges() const;
    void clearExchanges();
    // Breaches of the protocol by the host (wrong report size, unknown command, bad length, a
    // get-feature with nothing announced, ...). Tests expect it empty after a correct exchange.
    const std::vector<std::string>& violations() const;
    size_t openDevices() const;  // handles currently open
    // Time the timing model has charged so far (transfers and the target's busy times), in µs.
    uint64_t chargedUs() const;

    // HidBackend. enumerate() lists kSimulatorPath while the writer is present: not after it vanished
    // (fault) and not while it restarts (loaderBootMs, normalBootMs of clock() time).
    std::vector<std::string> enumerate() override;
    std::unique_ptr<HidDevice> open(const std::string& path) override;
    std::vector<HidDeviceEntry> describe() override;
    // A persistent simulator is locked with a file in its state folder, so that processes sharing the
    // folder take turns; one in memory is locked in memory.
    std::string lockFile(const HidDeviceEntry& entry) override;

    // The path and serial number it enumerates with (kSimulatorPath and kSimulatorSerial unless set).
    void setIdentity(std::string path, std::string serial);
    const std::string& serial() const;

    class Impl;

private:
    std::unique_ptr<Impl> impl_;
};

// Where the persistent simulator keeps its state: BURNIX_SIM_DIR, else
// $XDG_STATE_HOME/burnix/simulator, else ~/.local/state/burnix/simulator.
std::filesystem::path defaultStateDir();

// Persistence of a writer state: state.json (versions and words as hex strings), flash.bin and
// offline_image.bin, each written beside and renamed into place. loadState returns nullopt with an
// empty error when nothing was saved yet, and nullopt with the reason when the files are damaged.
std::optional<WriterState> loadState(const std::filesystem::path& stateDir, std::string* error = nullptr);
bool saveState(const std::filesystem::path& stateDir, const WriterState& state, std::string* error = nullptr);

}  // namespace burnix::sim
