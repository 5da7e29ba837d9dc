// OffLineMode and ReadOffLineModeInfo: the project in the writer's own store. Neither attaches a
// target; the connect sequence opens the writer only.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "common/byte_sum.h"
#include "link/command.h"
#include "link/transport.h"
#include "ops/call_frame.h"
#include "ops/export_guard.h"
#include "ops/image_ranges.h"
#include "platform/clock.h"
#include "project/offline_info.h"

#include <array>
#include <span>

namespace burnix {
namespace {

// The writer clears its store after the image download command and takes no data before.
constexpr uint32_t kStoreClearMs = 2000;

// 102 no reply or a wrong tag echo, 112 the writer's checksum of the data did not match.
uint16_t dataPhaseResult(const CommandPacket& packet, uint32_t bytes)
{
    const StatusReply reply = awaitStatus(packet, dataTimeoutMs(bytes));
    if (reply.result != LinkStatus::Done) return BURNIX_FAIL;
    return reply.status == protocol::kStatusChecksumError ? BURNIX_CHECKSUM_ERROR : BURNIX_PASS;
}

uint16_t downloadProject(CallContext& call)
{
    const JobRecord& record = call.record;
    // The writer programs what it stores as Program would send it: fill no file named stays erased.
    std::vector<uint8_t> storage;
    const std::span<const uint8_t> image = imageToSend(record, findBody(record.bodyIndex)->blankValue, storage);
    CommandPacket imageCommand =
        buildCommand(0, protocol::DownloadOffLineImage, record.imageAddress, record.codeLength, byteSum(image));
    if (sendCommand(imageCommand) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    clock().sleepMs(kStoreClearMs);
    // The image and the info block count as one download: the progress climbs once, to 100 when the
    // block is in, and never drops back between the two.
    const std::vector<uint8_t> block = offline::buildBlock(record, *findBody(record.bodyIndex));
    const ProgressShare imageShare{0, image.size() + block.size()};
    const ProgressShare blockShare{image.size(), image.size() + block.size()};
    if (SendFeatureStream(image, call.progress(), protocol::kCommandChunk, imageShare) != image.size())
        return BURNIX_WRITE_ERROR;
    if (const uint16_t code = dataPhaseResult(imageCommand, record.codeLength); code != BURNIX_PASS) return code;

    CommandPacket blockCommand =
        buildCommand(0, protocol::WriteOffLineInfo, 0, static_cast<uint32_t>(block.size()), byteSum(block));
    if (sendCommandWithData(blockCommand, block, call.progress(), blockShare) != LinkStatus::Done)
        return BURNIX_WRITE_ERROR;
    return dataPhaseResult(blockCommand, static_cast<uint32_t>(block.size()));
}

uint16_t readInfo(CallContext& call)
{
    CommandPacket packet = buildCommand(0, protocol::ReadOffLineInfo, 0, offline::kReadSize);
    if (sendCommand(packet) != LinkStatus::Done) return BURNIX_WRITE_ERROR;
    std::array<uint8_t, offline::kReadSize> bytes{};
    if (ReceiveFeatureStream(bytes, nullptr) != bytes.size()) return BURNIX_READ_ERROR;
    return offline::applyBlock(bytes, call.record);
}

}  // namespace
}  // namespace burnix

extern "C" BURNIX_API uint16_t OffLineMode(JobRecord* record)
{
    return burnix::guardedExport(record, [](JobRecord& r) -> uint16_t {
        // The block names the part: without one there is nothing to send.
        const burnix::BodyRecord* body = burnix::findBody(r.bodyIndex);
        if (!body) return BURNIX_PART_NOT_SUPPORTED;
        // The writer takes whatever it is sent and fails only when it runs the project: a record it
        // cannot honour is refused before the writer is opened (and its store cleared).
        if (auto refusal = burnix::offline::downloadRefusal(r, *body)) {
            burnix::setCallDetail(std::move(*refusal));
            return BURNIX_FAIL;
        }
        return burnix::runDeviceCall(r, false, burnix::downloadProject);
    });
}

extern "C" BURNIX_API uint16_t ReadOffLineModeInfo(JobRecord* record)
{
    return burnix::deviceExport(record, false, burnix::readInfo);
}
