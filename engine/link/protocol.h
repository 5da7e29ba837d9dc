#pragma once
// Constants of the writer's USB HID protocol, shared by the engine's link layer and the simulator.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace burnix::protocol {

// USB vendor ID of the writer and its loader unless BURNIX_WRITER_VID says otherwise (writerVendorId()).
// Placeholder: the pid.codes shared vendor ID until the writer maker's own is known; the build sets it
// with the CMake cache variable BURNIX_WRITER_VID.
#ifndef BURNIX_WRITER_VID_DEFAULT
#define BURNIX_WRITER_VID_DEFAULT 0x1209
#endif
inline constexpr uint16_t kDefaultWriterVendorId = BURNIX_WRITER_VID_DEFAULT;
// The vendor ID in force: BURNIX_WRITER_VID (hexadecimal, with or without 0x) when it is one, else
// the default.
uint16_t writerVendorId();
// Why BURNIX_WRITER_VID is not used ("" when it is unset or a vendor ID).
std::string vendorIdProblem();
inline constexpr uint16_t kWriterProductId = 0x0326;  // writer in normal operation
inline constexpr uint16_t kLoaderProductId = 0x030B;  // writer's loader during a main-firmware update

// Report sizes, report-ID byte included.
inline constexpr size_t kCommandReportSize = 129;     // set-feature: commands and data streams
inline constexpr size_t kLoaderReportSize = 65;       // set-feature to the main-MCU loader
inline constexpr size_t kFeatureInReportSize = 1025;  // get-feature
inline constexpr size_t kCommandChunk = kCommandReportSize - 1;
inline constexpr size_t kLoaderChunk = kLoaderReportSize - 1;
inline constexpr size_t kFeatureInChunk = kFeatureInReportSize - 1;
inline constexpr size_t kMinInputReportSize = 5;  // report ID, tag echo, one byte, status

// Firmware the engine expects to find on the writer.
inline constexpr uint32_t kMainFirmwareVersion = 0x80080000;
inline constexpr uint16_t kSubFirmwareVersion = 0x0104;
inline constexpr uint8_t kCortexM3Family = 3;

inline constexpr uint8_t kCommandLead = 0x55;
inline constexpr size_t kCommandSize = 16;
inline constexpr size_t kAttachCommandSize = 17;

// Operation and object codes, combined as (operation << 8) | object.
enum Command : uint16_t {
    EnterUpdate = 0x0109,
    TunnelToSub = 0x0306,
    ReadSubAnswer = 0x040B,
    Handshake = 0x040A,
    ReadChipId = 0x0409,
    TargetAttach = 0x0701,
    TargetRelease = 0x0702,
    ErasePages = 0x0201,
    EraseWholeChip = 0x0202,
    ProgramFlash = 0x0501,
    WriteOptionWords = 0x0502,
    WriteOffLineInfo = 0x0503,
    DownloadOffLineImage = 0x0504,
    ReadFlash = 0x0601,
    ReadOptionWords = 0x0602,
    ReadOffLineInfo = 0x0603,
};

// Bytes 4..5 of the enter-update command.
inline constexpr uint8_t kEnterMainUpdate[2] = {0x00, 0x86};
inline constexpr uint8_t kEnterSubUpdate[2] = {0x00, 0x8A};

// Status values of a status reply.
inline constexpr uint16_t kStatusDone = 0;
inline constexpr uint16_t kStatusChecksumError = 1;  // after a data phase
inline constexpr uint16_t kAttachFailed = 2;
inline constexpr uint16_t kAttachNoTarget = 3;
inline constexpr uint16_t kAttachIdFailure = 5;
inline constexpr uint16_t kAttachLocked = 6;

// Main-MCU loader packets (first byte).
inline constexpr uint8_t kLoaderHeader = 0x33;
inline constexpr uint8_t kLoaderChecksumQuery = 0x22;
inline constexpr uint8_t kLoaderStart = 0x44;

// Sub-MCU tunnel.
inline constexpr size_t kTunnelPayloadOffset = 16;
inline constexpr size_t kSubDataPiece = 112;
inline constexpr uint8_t kSubReady[3] = {0xA5, 0x5A, 0x00};
inline constexpr uint8_t kSubAccepted[3] = {0xA5, 0x5A, 0x41};

// Off-line store.
inline constexpr size_t kOffLineInfoReadSize = 256;

// Numbers exchanged with the writer are little-endian: `count` bytes at `at`.
inline uint32_t readLe(std::span<const uint8_t> bytes, size_t at, int count)
{
    uint32_t value = 0;
    for (int i = count - 1; i >= 0; --i) value = value << 8 | bytes[at + static_cast<size_t>(i)];
    return value;
}

inline void writeLe(std::span<uint8_t> bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i) bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace burnix::protocol
