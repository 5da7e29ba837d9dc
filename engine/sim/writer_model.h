#pragma once
// What the writer's firmware does with the reports it receives: the command set in normal
// operation, the data phases, the read streams, the sub-MCU tunnel and the main-MCU loader. It knows
// nothing of handles, faults or recording; the Simulator wraps it with those.
#include "sim/simulator.h"

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace burnix::sim {

// A status reply the writer wants to send on its interrupt-in endpoint.
struct OutgoingReply {
    uint16_t command = 0;  // (operation << 8) | object it answers
    uint8_t tag = 0;
    uint16_t status = 0;
    uint64_t busyMs = 0;  // how long the operation runs before the reply is ready
};

// One get-feature report's worth of a read stream.
struct FeatureBlock {
    std::vector<uint8_t> bytes;           // at most one report's data
    std::optional<uint32_t> flashOffset;  // flash offset of bytes[0] when it is flash content
};

enum class Restart { None, IntoLoader, IntoNormal };

class WriterModel {
public:
    WriterModel(WriterState& state, std::vector<std::string>& violations);

    // One set-feature report, report-ID byte included. False when the writer refuses the transfer
    // (wrong report size or report ID for the running firmware).
    bool setFeature(std::span<const uint8_t> report, uint64_t nowMs);
    // The next block of the announced read stream; nullopt when nothing is announced (a violation
    // unless the command that should have announced it was refused already).
    std::optional<FeatureBlock> nextFeatureBlock();

    // Replies produced since the last call, in order.
    std::vector<OutgoingReply> takeReplies();
    // A restart the last report asked for (enter-update, loader start).
    Restart takeRestart();
    // Forgets everything a restart forgets: attach, streams, data phases, sub and loader sessions.
    void resetSession();
    // Gives up an unfinished data phase or read stream (the host has gone away in the middle).
    void abandonTransfers();

private:
    enum class Attach { None, Attached, LockedOnly };

    // A data phase the host stops feeding for this long is given up, as the writer's firmware does,
    // so a host that failed in the middle of a stream finds the writer listening for commands again.
    static constexpr uint64_t kAbandonDataPhaseMs = 500;
    uint64_t lastReportMs_ = 0;

    struct Command {
        uint8_t tag;
        uint16_t code;
        uint32_t address;
        uint32_t length;
        uint16_t checksum;
    };

    struct DataPhase {
        Command command;
        std::vector<uint8_t> received;
        bool refused = false;       // answered with status 2 once the data is in
        uint64_t acceptFromMs = 0;  // earlier data is a breach (off-line store erase)
        bool reportedEarly = false;
    };

    struct ReadStream {
        std::vector<uint8_t> bytes;
        size_t delivered = 0;
        bool fromFlash = false;
        bool refused = false;  // the command was refused: fail without complaint
    };

    struct SubSession {
        bool entered = false;
        bool begun = false;
        uint32_t length = 0;
        uint16_t checksum = 0;
        uint32_t received = 0;
        uint16_t sum = 0;
        std::array<uint8_t, 3> answer{};
    };

    struct LoaderSession {
        bool header = false;
        uint32_t length = 0;
        uint16_t checksum = 0;
        uint32_t received = 0;
        uint16_t sum = 0;  // of what the loader actually stored
        uint64_t erasedAtMs = 0;
        bool corrupted = false;
    };

    bool normalReport(std::span<const uint8_t> report, uint64_t nowMs);
    bool loaderReport(std::span<const uint8_t> report, uint64_t nowMs);
    void command(std::span<const uint8_t, protocol::kCommandChunk> packet, uint64_t nowMs);
    void dataReport(std::span<const uint8_t, protocol::kCommandChunk> payload, uint64_t nowMs);
    void finishDataPhase();
    void enterUpdate(const Command& cmd, std::span<const uint8_t> packet);
    void tunnelToSub(std::span<const uint8_t> packet);
    void loaderData(std::span<const uint8_t> payload, uint64_t nowMs);
    void loaderPacket(std::span<const uint8_t> payload, uint64_t nowMs);

    // Target-dependent commands: true when the target is attached (or, where the whole-chip erase
    // allows it, attached though locked); otherwise records the breach.
    bool targetReady(const Command& cmd, bool lockedWillDo = false);
    void startDataPhase(const Command& cmd, bool refused, uint64_t acceptFromMs = 0);
    bool zeroFrom(const Command& cmd, std::span<const uint8_t> packet, size_t offset);
    void reply(const Command& cmd, uint16_t status, uint64_t busyMs = 0);
    void announce(std::vector<uint8_t> bytes, bool fromFlash = false);
    void refuseStream();
    void violation(std::string text);

    WriterState& state_;
    std::vector<std::string>& violations_;
    Attach attach_ = Attach::None;
    std::optional<DataPhase> dataPhase_;
    std::optional<ReadStream> stream_;
    SubSession sub_;
    LoaderSession loader_;
    std::vector<OutgoingReply> replies_;
    Restart restart_ = Restart::None;
};

// "0x0501" style names for violation texts.
std::string commandName(uint16_t code);

}  // namespace burnix::sim
