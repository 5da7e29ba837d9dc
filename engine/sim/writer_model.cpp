/*
 * Emulates the writer firmware one set-feature report at a time. setFeature picks normal or loader
 * handling from the shared WriterState's mode, and each report is either parsed as a command or
 * fed to the data phase or loader image that an earlier report opened. A command replies at once,
 * opens a data phase that replies once all announced bytes are in, or announces a read stream that
 * nextFeatureBlock hands out a chunk at a time. Changes to the part, versions and off-line store
 * go into the shared WriterState. Each protocol deviation is appended to the shared violations
 * list, and callers collect replies and restart requests with takeReplies and takeRestart.
 */
#include "sim/writer_model.h"

#include "catalogue/body_table.h"
#include "catalogue/option_words.h"
#include "common/byte_sum.h"

#include <algorithm>
#include <cstdio>

namespace burnix::sim {
namespace {

using namespace protocol;

// True for an empty span, so a check from an offset at or past the end always passes.
bool allZero(std::span<const uint8_t> bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

// A sub-MCU begin payload must start with exactly these seven bytes; its length and checksum
// follow in bytes 7..12.
constexpr uint8_t kSubBegin[] = {0x5A, 0xA5, 0x80, 0x00, 0x00, 0x00, 0x00};
// Marker, length and checksum take 13 bytes; a begin payload of 15 bytes (two trailing zeros) is
// taken as well.
constexpr size_t kSubBeginSize = 13;
constexpr size_t kSubBeginPaddedSize = 15;
// The sub-MCU end payload must be exactly these three bytes, no more.
constexpr uint8_t kSubEnd[] = {0x5A, 0xA5, 0x88};

// The loader erases ((length / 512) + 1) * 30 ms before it can store image data.
uint64_t loaderEraseMs(uint32_t length) { return (uint64_t(length) / 512 + 1) * 30; }

// "0x" plus two hex digits and the terminator take 5 bytes, within the 8 reserved.
std::string hexByte(uint8_t value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

}  // namespace

// Prints the high byte, then the low byte: 0x0501 becomes "(0x05, 0x01)".
std::string commandName(uint16_t code)
{
    char text[32];
    std::snprintf(text, sizeof text, "(0x%02X, 0x%02X)", code >> 8, code & 0xFF);
    return text;
}

// Holds references only: the WriterState and the violations list must outlive the model.
WriterModel::WriterModel(WriterState& state, std::vector<std::string>& violations)
    : state_(state), violations_(violations)
{
}

// The mode is read again on every report, so a mode change in the shared state applies from the
// next report on.
bool WriterModel::setFeature(std::span<const uint8_t> report, uint64_t nowMs)
{
    return state_.mode == WriterMode::Loader ? loaderReport(report, nowMs) : normalReport(report, nowMs);
}

// Flash streams always start at flash offset 0 (ReadFlash announces from the first byte), so the
// count already delivered is the flash offset of the block.
std::optional<FeatureBlock> WriterModel::nextFeatureBlock()
{
    if (!stream_) {
        violation("get-feature with no read stream announced");
        return std::nullopt;
    }
    // A refused stream stays in place and keeps returning nullopt without a new violation until
    // the next command replaces it.
    if (stream_->refused) return std::nullopt;
    ReadStream& s = *stream_;
    // Reading past the end drops the stream, so later get-features report the missing stream
    // instead.
    if (s.delivered >= s.bytes.size()) {
        violation("get-feature past the end of the announced read stream");
        stream_.reset();
        return std::nullopt;
    }
    const size_t count = std::min(kFeatureInChunk, s.bytes.size() - s.delivered);
    FeatureBlock block;
    block.bytes.assign(s.bytes.begin() + s.delivered, s.bytes.begin() + s.delivered + count);
    if (s.fromFlash) block.flashOffset = static_cast<uint32_t>(s.delivered);
    s.delivered += count;
    return block;
}

// Leaves the list empty, so each reply is handed out once.
std::vector<OutgoingReply> WriterModel::takeReplies() { return std::exchange(replies_, {}); }

Restart WriterModel::takeRestart() { return std::exchange(restart_, Restart::None); }

// lastReportMs_ and any pending restart_ are left as they are.
void WriterModel::resetSession()
{
    attach_ = Attach::None;
    dataPhase_.reset();
    stream_.reset();
    sub_ = {};
    loader_ = {};
    replies_.clear();
}

// The attach state and the sub and loader sessions survive; only the report-by-report transfers
// are dropped.
void WriterModel::abandonTransfers()
{
    dataPhase_.reset();
    stream_.reset();
}

// ---- normal operation ----------------------------------------------------------------------------

bool WriterModel::normalReport(std::span<const uint8_t> report, uint64_t nowMs)
{
    // The size test runs first, so an empty report never reaches report[0]; -1 stands in the
    // message for the missing ID.
    if (report.size() != kCommandReportSize || report[0] != 0) {
        violation("set-feature of " + std::to_string(report.size()) + " bytes with report ID " +
                  std::to_string(report.empty() ? -1 : report[0]) + " (the writer takes 129 bytes, ID 0)");
        return false;
    }
    // Drops the report-ID byte, leaving a fixed-size command chunk.
    const auto payload = report.subspan<1, kCommandChunk>();
    // (Before the off-line store is erased the writer waits for the data however long it takes.)
    if (dataPhase_ && nowMs > std::max(lastReportMs_, dataPhase_->acceptFromMs) + kAbandonDataPhaseMs) {
        // The idle time counts from the later of the previous report and acceptFromMs, so the
        // off-line erase window does not use up the timeout. Example: acceptFromMs 2000, previous
        // report 1000, now 2400 gives a limit of 2500, and the phase stays.
        violation("data phase abandoned by the host after " + std::to_string(dataPhase_->received.size()) + " of " +
                  std::to_string(dataPhase_->command.length) + " bytes");
        dataPhase_.reset();
    }
    // Updated after the check, so the gap measured above is from the previous report.
    lastReportMs_ = nowMs;
    // When the phase was just dropped, this same report is parsed as a command.
    if (dataPhase_)
        dataReport(payload, nowMs);
    else
        command(payload, nowMs);
    return true;
}

void WriterModel::command(std::span<const uint8_t, kCommandChunk> packet, uint64_t nowMs)
{
    if (packet[0] != kCommandLead) {
        violation("set-feature that is neither a command (lead 0x55) nor announced data");
        return;
    }
    // Byte 1 is the tag and bytes 2..3 the code, high byte first (05 01 gives 0x0501). Address,
    // length and checksum come from bytes 4..7, 8..11 and 12..13.
    const Command cmd{packet[1], uint16_t(packet[2] << 8 | packet[3]), readLe(packet, 4, 4), readLe(packet, 8, 4),
                      static_cast<uint16_t>(readLe(packet, 12, 2))};
    // A new command ends whatever stream the previous one announced.
    stream_.reset();

    const BodyRecord* body = findBody(state_.target.bodyIndex);
    // With an unknown body the expected option size is 0, so option-word commands compare against
    // 0.
    const uint32_t optionBytes = body ? 4 * body->optionWordCount : 0;
    auto& flash = state_.target.flash;

    // Only these commands use the address: attach as the chip ID, the off-line download as the
    // stored image address.
    if (cmd.code != DownloadOffLineImage && cmd.code != EnterUpdate && cmd.code != TargetAttach && cmd.address != 0)
        violation(commandName(cmd.code) + " with a non-zero address");

    switch (cmd.code) {
    case Handshake: {
        zeroFrom(cmd, packet, 8);
        // Bytes 0..3 hold the main version, bytes 4..5 the sub version, byte 6 stays zero and byte
        // 7 holds the family.
        std::vector<uint8_t> answer(8, 0);
        writeLe(answer, 0, state_.mainVersion, 4);
        writeLe(answer, 4, state_.subVersion, 2);
        answer[7] = state_.family;
        announce(std::move(answer));
        break;
    }
    case TargetAttach: {
        zeroFrom(cmd, packet, kAttachCommandSize);
        if (cmd.length != 0) violation("target attach with non-zero bytes 8..11");
        const uint8_t params[4] = {packet[12], packet[13], packet[14], packet[15]};
        if (!(params[0] == 0x19 && params[1] == 0x8C && params[2] == 0x00 && params[3] == 0x01))
            violation("target attach with attach parameters other than 19 8C 00 01");
        const uint8_t layout = packet[16];
        // Cleared before the checks, so any failed attach leaves the writer detached.
        attach_ = Attach::None;
        if (!state_.target.present) {
            reply(cmd, kAttachNoTarget);
        } else if (!body || cmd.address != state_.target.chipId || layout != static_cast<uint8_t>(body->optionLayout)) {
            reply(cmd, kAttachIdFailure);
        } else if (isLocked(state_.target)) {
            attach_ = Attach::LockedOnly;
            reply(cmd, kAttachLocked);
        } else {
            attach_ = Attach::Attached;
            reply(cmd, kStatusDone);
        }
        break;
    }
    case TargetRelease:
        zeroFrom(cmd, packet, 8);
        attach_ = Attach::None;
        // Release always detaches, even when no part is present.
        reply(cmd, state_.target.present ? kStatusDone : kAttachNoTarget);
        break;
    case ReadChipId:
        zeroFrom(cmd, packet, 12);
        if (cmd.length != 4) violation("read chip ID with a length other than 4");
        if (!targetReady(cmd)) {
            // Marking the stream refused lets the host's following get-feature fail without a
            // second violation.
            refuseStream();
            break;
        }
        {
            std::vector<uint8_t> id(4);
            writeLe(id, 0, state_.target.chipId, 4);
            announce(std::move(id));
        }
        break;
    case ErasePages: {
        zeroFrom(cmd, packet, 12);
        if (!targetReady(cmd)) {
            reply(cmd, kAttachFailed);
            break;
        }
        const uint32_t pageSize = body->pageSize;
        // Pages round up: 1000 bytes with 256-byte pages give 4 pages, and erasing 4 clears
        // min(1000, 1024) = 1000 bytes.
        const uint64_t pages = (flash.size() + pageSize - 1) / pageSize;
        if (cmd.length > pages) {
            violation("erase of " + std::to_string(cmd.length) + " pages, the part has " + std::to_string(pages));
            reply(cmd, kAttachFailed);
            break;
        }
        const size_t bytes = std::min<size_t>(flash.size(), size_t(cmd.length) * pageSize);
        std::fill_n(flash.begin(), bytes, body->blankValue);
        // Busy time is the page count times the per-page erase time.
        reply(cmd, kStatusDone, uint64_t(cmd.length) * state_.timing.pageEraseMs);
        break;
    }
    case EraseWholeChip:
        zeroFrom(cmd, packet, 8);
        // True here lets a locked part be erased.
        if (!targetReady(cmd, true)) {
            reply(cmd, kAttachFailed);
            break;
        }
        std::fill(flash.begin(), flash.end(), body->blankValue);
        // The option words return to their defaults, not only the flash.
        state_.target.optionWords = defaultOptionWords(state_.target.bodyIndex);
        reply(cmd, kStatusDone, state_.timing.wholeChipEraseMs);
        break;
    case ProgramFlash:
        zeroFrom(cmd, packet, 14);
        // A refused program still opens a data phase so the host's data reports are consumed, and
        // it is answered with failure once all have arrived.
        startDataPhase(cmd, !targetReady(cmd));
        break;
    case WriteOptionWords: {
        zeroFrom(cmd, packet, 14);
        bool refused = !targetReady(cmd);
        // The length is checked only on a ready target, so one fault gives one violation.
        if (!refused && cmd.length != optionBytes) {
            violation("write option words of " + std::to_string(cmd.length) + " bytes, the part has " +
                      std::to_string(optionBytes));
            refused = true;
        }
        startDataPhase(cmd, refused);
        break;
    }
    case DownloadOffLineImage:
        zeroFrom(cmd, packet, 14);
        // The store is cleared first: a download cut short leaves no project behind.
        state_.offLine.info.fill(0xFF);
        startDataPhase(cmd, false, nowMs + state_.offLineEraseMs);
        break;
    case WriteOffLineInfo: {
        zeroFrom(cmd, packet, 14);
        const bool tooLong = cmd.length > kOffLineInfoReadSize;
        if (tooLong) violation("off-line info block of " + std::to_string(cmd.length) + " bytes (at most 256)");
        // Too long a block still takes its data and is refused at the end.
        startDataPhase(cmd, tooLong);
        break;
    }
    case ReadFlash:
        zeroFrom(cmd, packet, 12);
        if (!targetReady(cmd)) {
            refuseStream();
        } else if (cmd.length > flash.size()) {
            violation("read of " + std::to_string(cmd.length) + " flash bytes, the part has " +
                      std::to_string(flash.size()));
            refuseStream();
        } else {
            // Always reads from flash offset 0; fromFlash makes each block carry its offset.
            announce(std::vector<uint8_t>(flash.begin(), flash.begin() + cmd.length), true);
        }
        break;
    case ReadOptionWords:
        zeroFrom(cmd, packet, 12);
        if (!targetReady(cmd)) {
            refuseStream();
        } else if (cmd.length != optionBytes) {
            violation("read option words of " + std::to_string(cmd.length) + " bytes, the part has " +
                      std::to_string(optionBytes));
            refuseStream();
        } else {
            announce(wordsToBytes(state_.target.optionWords));
        }
        break;
    case ReadOffLineInfo:
        zeroFrom(cmd, packet, 12);
        if (cmd.length != kOffLineInfoReadSize) {
            violation("read off-line info with a length other than 256");
            refuseStream();
            break;
        }
        announce(std::vector<uint8_t>(state_.offLine.info.begin(), state_.offLine.info.end()));
        break;
    // Both update commands check their own trailing bytes.
    case EnterUpdate: enterUpdate(cmd, packet); break;
    case TunnelToSub: tunnelToSub(packet); break;
    case ReadSubAnswer:
        if (cmd.length != 3) violation("read sub-MCU answer with a count other than 3");
        if (!sub_.entered) {
            violation("read sub-MCU answer while no sub-MCU update runs");
            refuseStream();
            break;
        }
        // Hands out the three answer bytes last set by enter-update or the tunnel.
        announce(std::vector<uint8_t>(sub_.answer.begin(), sub_.answer.end()));
        break;
    // An unknown command gets neither a reply nor a stream; the previous stream is already gone.
    default: violation("unknown command " + commandName(cmd.code)); break;
    }
}

void WriterModel::startDataPhase(const Command& cmd, bool refused, uint64_t acceptFromMs)
{
    dataPhase_ = DataPhase{cmd, {}, refused, acceptFromMs, false};
    dataPhase_->received.reserve(cmd.length);
    // A zero-length phase finishes at once, replying before any data report.
    if (cmd.length == 0) finishDataPhase();
}

void WriterModel::dataReport(std::span<const uint8_t, kCommandChunk> payload, uint64_t nowMs)
{
    DataPhase& phase = *dataPhase_;
    // Early data is recorded once per phase and still kept.
    if (nowMs < phase.acceptFromMs && !phase.reportedEarly) {
        violation(commandName(phase.command.code) + " data before the writer cleared its store");
        phase.reportedEarly = true;
    }
    // Takes only what the announced length still lacks; everything after it in the chunk must be
    // zero.
    const size_t take = std::min<size_t>(kCommandChunk, phase.command.length - phase.received.size());
    if (!allZero(payload.subspan(take)))
        violation(commandName(phase.command.code) + " data report padded with non-zero bytes");
    phase.received.insert(phase.received.end(), payload.begin(), payload.begin() + take);
    if (phase.received.size() == phase.command.length) finishDataPhase();
}

void WriterModel::finishDataPhase()
{
    // The phase is moved out and cleared before the reply, so the next report is parsed as a
    // command.
    const DataPhase phase = std::move(*dataPhase_);
    dataPhase_.reset();
    const Command& cmd = phase.command;
    // Refusal is checked before the checksum, so a refused command always answers with failure.
    if (phase.refused) {
        reply(cmd, kAttachFailed);
        return;
    }
    const bool sumMatches = byteSum(phase.received) == cmd.checksum;
    auto& flash = state_.target.flash;
    switch (cmd.code) {
    case ProgramFlash:
        // An image longer than the flash fails even with a matching checksum.
        if (cmd.length > flash.size()) {
            reply(cmd, kAttachFailed);
        } else if (!sumMatches) {
            reply(cmd, kStatusChecksumError);
        } else {
            programFlash(flash, 0, phase.received, findBody(state_.target.bodyIndex)->blankValue);
            // Busy time in ms is bytes times µs per byte, divided by 1000: 4096 bytes at 20 µs
            // give 81 ms.
            reply(cmd, kStatusDone, uint64_t(cmd.length) * state_.timing.programUsPerByte / 1000);
        }
        break;
    case WriteOptionWords:
        if (!sumMatches) {
            reply(cmd, kStatusChecksumError);
        } else {
            // The length was checked against the part's option size when the phase opened, unless
            // the phase was refused.
            state_.target.optionWords = bytesToWords(phase.received);
            reply(cmd, kStatusDone);
        }
        break;
    case DownloadOffLineImage:
        if (!sumMatches) {
            reply(cmd, kStatusChecksumError);
        } else {
            state_.offLine.imageAddress = cmd.address;
            state_.offLine.image = phase.received;
            reply(cmd, kStatusDone);
        }
        break;
    case WriteOffLineInfo:
        if (!sumMatches) {
            reply(cmd, kStatusChecksumError);
        } else {
            // Refilled with 0xFF first, so a short block leaves the rest of the info at 0xFF.
            state_.offLine.info.fill(0xFF);
            std::copy(phase.received.begin(), phase.received.end(), state_.offLine.info.begin());
            reply(cmd, kStatusDone);
        }
        break;
    // Only the four commands above open a data phase.
    default: break;
    }
}

void WriterModel::enterUpdate(const Command& cmd, std::span<const uint8_t> packet)
{
    zeroFrom(cmd, packet, 6);
    // Bytes 4..5 choose the main update (restart into the loader) or the sub-MCU update (a fresh
    // session, ready answer loaded).
    if (packet[4] == kEnterMainUpdate[0] && packet[5] == kEnterMainUpdate[1]) {
        restart_ = Restart::IntoLoader;
    } else if (packet[4] == kEnterSubUpdate[0] && packet[5] == kEnterSubUpdate[1]) {
        sub_ = {};
        sub_.entered = true;
        std::copy(std::begin(kSubReady), std::end(kSubReady), sub_.answer.begin());
    } else {
        violation("enter-update with bytes 4, 5 other than 00 86 or 00 8A");
    }
}

void WriterModel::tunnelToSub(std::span<const uint8_t> packet)
{
    // Bytes 8..11 give the payload count; the payload starts at kTunnelPayloadOffset, and every
    // byte after it must be zero.
    const uint32_t count = readLe(packet, 8, 4);
    if (packet[12] != 1) violation("pass-to-sub-MCU packet without byte 12 = 1");
    if (count > kSubDataPiece) {
        violation("pass-to-sub-MCU payload of " + std::to_string(count) + " bytes (at most 112)");
        return;
    }
    const Command cmd{packet[1], TunnelToSub, 0, count, 0};
    zeroFrom(cmd, packet, kTunnelPayloadOffset + count);
    if (!sub_.entered) {
        violation("pass-to-sub-MCU while no sub-MCU update runs");
        return;
    }
    const auto payload = packet.subspan(kTunnelPayloadOffset, count);
    const std::array<uint8_t, 3> accepted{kSubAccepted[0], kSubAccepted[1], kSubAccepted[2]};

    if (!sub_.begun) {
        // The begin payload is 13 bytes, or 15 with two zero bytes, and must open with kSubBegin.
        if (count < kSubBeginSize || count > kSubBeginPaddedSize || !allZero(payload.subspan(kSubBeginSize)) ||
            !std::equal(std::begin(kSubBegin), std::end(kSubBegin), payload.begin())) {
            violation("sub-MCU update data before its begin payload");
            return;
        }
        sub_.begun = true;
        // Length is big-endian: bytes 00 01 00 00 give 65536.
        sub_.length = uint32_t(payload[7]) << 24 | uint32_t(payload[8]) << 16 | uint32_t(payload[9]) << 8 | payload[10];
        sub_.checksum = uint16_t(payload[11] << 8 | payload[12]);
        sub_.answer = accepted;
        return;
    }
    if (sub_.received < sub_.length) {
        // Overshooting data is still counted, so received passes length and the version is not
        // updated at the end.
        if (sub_.received + count > sub_.length) violation("sub-MCU image data beyond the announced length");
        sub_.received += count;
        // The 16-bit sum wraps modulo 65536, as the announced checksum does.
        sub_.sum = static_cast<uint16_t>(sub_.sum + byteSum(payload));
        sub_.answer = accepted;
        return;
    }
    if (count != sizeof kSubEnd || !std::equal(std::begin(kSubEnd), std::end(kSubEnd), payload.begin())) {
        violation("sub-MCU payload after the whole image that is not the end payload");
        return;
    }
    // The sub version changes only when the exact length arrived and the sums match; the session
    // ends either way, so later tunnel packets are violations.
    if (sub_.received == sub_.length && sub_.sum == sub_.checksum) state_.subVersion = state_.subVersionAfterUpdate;
    sub_ = {};
}

// ---- main-MCU loader -----------------------------------------------------------------------------

bool WriterModel::loaderReport(std::span<const uint8_t> report, uint64_t nowMs)
{
    // The loader takes a different report size from normal operation; as above, the size test
    // guards report[0].
    if (report.size() != kLoaderReportSize || report[0] != 0) {
        violation("loader set-feature of " + std::to_string(report.size()) + " bytes with report ID " +
                  std::to_string(report.empty() ? -1 : report[0]) + " (the loader takes 65 bytes, ID 0)");
        return false;
    }
    const auto payload = report.subspan(1, kLoaderChunk);
    // Reports count as image data only between a header and the announced length; anything else is
    // a loader packet.
    if (loader_.header && loader_.received < loader_.length)
        loaderData(payload, nowMs);
    else
        loaderPacket(payload, nowMs);
    return true;
}

void WriterModel::loaderData(std::span<const uint8_t> payload, uint64_t nowMs)
{
    // Any bytes past the remaining length must be zero.
    const size_t take = std::min<size_t>(kLoaderChunk, loader_.length - loader_.received);
    if (!allZero(payload.subspan(take))) violation("loader image report padded with non-zero bytes");
    const auto data = payload.first(take);
    if (nowMs < loader_.erasedAtMs) {
        // Data written into flash that is still being erased is lost.
        if (!loader_.corrupted) violation("firmware image data sent while the loader was still erasing");
        loader_.corrupted = true;
        // Lost bytes count as erased 0xFF: 10 early bytes add 2550 to the sum.
        loader_.sum = static_cast<uint16_t>(loader_.sum + 0xFF * take);
    } else {
        loader_.sum = static_cast<uint16_t>(loader_.sum + byteSum(data));
    }
    loader_.received += static_cast<uint32_t>(take);
}

void WriterModel::loaderPacket(std::span<const uint8_t> payload, uint64_t nowMs)
{
    const uint8_t kind = payload[0];
    const auto checkZero = [&](size_t from, const char* name) {
        if (!allZero(payload.subspan(from))) violation(std::string("loader ") + name + " packet with stray bytes");
    };
    stream_.reset();
    switch (kind) {
    case kLoaderHeader:
        if (!allZero(payload.subspan(1, 3))) violation("loader header with stray bytes 1..3");
        // Bytes 1..3 and everything from byte 9 on must be zero.
        checkZero(9, "header");
        // A new header starts the image over, including any corrupted mark.
        loader_ = {};
        loader_.header = true;
        // 24-bit big-endian length: 01 00 00 gives 65536 bytes and an erase deadline 3870 ms away.
        loader_.length = uint32_t(payload[4]) << 16 | uint32_t(payload[5]) << 8 | payload[6];
        loader_.checksum = uint16_t(payload[7] << 8 | payload[8]);
        loader_.erasedAtMs = nowMs + loaderEraseMs(loader_.length);
        break;
    case kLoaderChecksumQuery:
        checkZero(1, "checksum query");
        if (!loader_.header) violation("loader checksum query before any header");
        // The sum of stored data goes back high byte first.
        announce({static_cast<uint8_t>(loader_.sum >> 8), static_cast<uint8_t>(loader_.sum)});
        break;
    case kLoaderStart: {
        checkZero(1, "start");
        // Versions change only for a complete, matching and uncorrupted image; the restart into
        // normal operation follows either way.
        const bool complete = loader_.header && loader_.received == loader_.length && loader_.sum == loader_.checksum &&
                              !loader_.corrupted;
        if (complete) {
            state_.mainVersion = state_.mainVersionAfterUpdate;
            state_.family = state_.familyAfterUpdate;
        }
        restart_ = Restart::IntoNormal;
        break;
    }
    default: violation("unknown loader packet " + hexByte(kind)); break;
    }
}

// ---- helpers -------------------------------------------------------------------------------------

bool WriterModel::targetReady(const Command& cmd, bool lockedWillDo)
{
    if (attach_ == Attach::Attached || (lockedWillDo && attach_ == Attach::LockedOnly)) return true;
    violation(commandName(cmd.code) + " without an attached target");
    return false;
}

bool WriterModel::zeroFrom(const Command& cmd, std::span<const uint8_t> packet, size_t offset)
{
    // The offset is clipped to the packet size, so an offset past the end checks nothing and
    // passes.
    if (allZero(packet.subspan(std::min(offset, packet.size())))) return true;
    violation(commandName(cmd.code) + " with non-zero bytes from byte " + std::to_string(offset) + " on");
    return false;
}

void WriterModel::reply(const Command& cmd, uint16_t status, uint64_t busyMs)
{
    // Replies queue in command order until takeReplies.
    replies_.push_back({cmd.code, cmd.tag, status, busyMs});
}

void WriterModel::announce(std::vector<uint8_t> bytes, bool fromFlash)
{
    // Replaces any earlier stream, delivered or not.
    stream_ = ReadStream{std::move(bytes), 0, fromFlash, false};
}

void WriterModel::refuseStream() { stream_ = ReadStream{{}, 0, false, true}; }

void WriterModel::violation(std::string text) { violations_.push_back(std::move(text)); }

}  // namespace burnix::sim
