#pragma once
// A minimal host for driving the simulator with hand-built reports, independent of the engine's link
// layer: what goes over the wire is spelled out here byte by byte.
#include "catalogue/body_table.h"
#include "common/byte_sum.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "sim/simulator.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <optional>
#include <span>
#include <vector>

namespace burnix::sim::testing {

inline std::vector<uint8_t> littleEndian(uint32_t value, int bytes)
{
    std::vector<uint8_t> out;
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
    return out;
}

// A report of `size` bytes: report ID 0, then the payload, zero-filled.
inline std::vector<uint8_t> report(std::span<const uint8_t> payload, size_t size = protocol::kCommandReportSize)
{
    std::vector<uint8_t> bytes(size, 0);
    std::copy_n(payload.begin(), std::min(payload.size(), size - 1), bytes.begin() + 1);
    return bytes;
}

// A 16-byte command packet.
inline std::vector<uint8_t> packet(uint16_t code, uint8_t tag, uint32_t address = 0, uint32_t length = 0,
                                   uint16_t checksum = 0)
{
    std::vector<uint8_t> p(protocol::kCommandSize, 0);
    p[0] = protocol::kCommandLead;
    p[1] = tag;
    p[2] = static_cast<uint8_t>(code >> 8);
    p[3] = static_cast<uint8_t>(code);
    for (int i = 0; i < 4; ++i) p[4 + i] = static_cast<uint8_t>(address >> (8 * i));
    for (int i = 0; i < 4; ++i) p[8 + i] = static_cast<uint8_t>(length >> (8 * i));
    p[12] = static_cast<uint8_t>(checksum);
    p[13] = static_cast<uint8_t>(checksum >> 8);
    return p;
}

inline std::vector<uint8_t> sequence(size_t length, uint8_t seed = 1)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(seed + i * 7 + i / 251);
    return bytes;
}

class Host {
public:
    explicit Host(Simulator& simulator) : simulator_(simulator) { reopen(); }

    void reopen()
    {
        device.reset();
        device = simulator_.open(kSimulatorPath);
        ASSERT_NE(device, nullptr);
    }

    bool sendPacket(std::span<const uint8_t> payload) { return device->setFeature(report(payload)); }

    // Sends a command with a fresh tag.
    bool command(uint16_t code, uint32_t length = 0, uint16_t checksum = 0, uint32_t address = 0)
    {
        ++tag;
        return sendPacket(packet(code, tag, address, length, checksum));
    }

    // The 17-byte attach packet: chip ID, the attach parameters, the option layout.
    bool attach(uint32_t chipId, uint8_t layout)
    {
        auto p = packet(protocol::TargetAttach, ++tag, chipId);
        p.resize(protocol::kAttachCommandSize);
        const uint8_t tail[] = {0x19, 0x8C, 0x00, 0x01, layout};
        std::copy(std::begin(tail), std::end(tail), p.begin() + 12);
        return sendPacket(p);
    }

    // Attaches as the engine would for the part and returns the reply's status.
    std::optional<uint16_t> attachPart(int bodyIndex)
    {
        const BodyRecord* body = findBody(bodyIndex);
        if (!attach(body->chipId, static_cast<uint8_t>(body->optionLayout))) return std::nullopt;
        return status();
    }

    // Data phase: consecutive reports of `chunk` payload bytes, the last zero-padded.
    bool sendData(std::span<const uint8_t> data, size_t chunk = protocol::kCommandChunk)
    {
        for (size_t at = 0; at < data.size(); at += chunk)
            if (!device->setFeature(report(data.subspan(at, std::min(chunk, data.size() - at)), chunk + 1)))
                return false;
        return true;
    }

    // The status of the next reply, after checking its tag echo; nullopt when none came in time.
    std::optional<uint16_t> status(uint32_t timeoutMs = 1000)
    {
        std::vector<uint8_t> input(device->inputReportLength(), 0xFF);
        if (device->readInput(input, timeoutMs) != ReadResult::Ok) return std::nullopt;
        lastEcho = input[1];
        return static_cast<uint16_t>(input[3] | input[4] << 8);
    }

    // A get-feature stream of `length` bytes.
    std::vector<uint8_t> receive(size_t length)
    {
        std::vector<uint8_t> out;
        while (out.size() < length) {
            std::vector<uint8_t> in(protocol::kFeatureInReportSize, 0);
            if (device->getFeature(in) != static_cast<int>(in.size())) break;
            const size_t take = std::min(protocol::kFeatureInChunk, length - out.size());
            out.insert(out.end(), in.begin() + 1, in.begin() + 1 + take);
        }
        return out;
    }

    // Command, data phase and status reply in one go.
    std::optional<uint16_t> write(uint16_t code, std::span<const uint8_t> data, uint32_t address = 0)
    {
        if (!command(code, static_cast<uint32_t>(data.size()), byteSum(data), address)) return std::nullopt;
        if (!sendData(data)) return std::nullopt;
        return status(10000);
    }

    std::vector<uint8_t> read(uint16_t code, uint32_t length)
    {
        if (!command(code, length)) return {};
        return receive(length);
    }

    std::unique_ptr<HidDevice> device;
    uint8_t tag = 0x40;
    uint8_t lastEcho = 0;

private:
    Simulator& simulator_;
};

// A simulator with a fresh writer and a host that has its writer open, on a virtual clock.
class SimulatorTest : public ::testing::Test {
protected:
    explicit SimulatorTest(int bodyIndex = 0) : simulator(defaultState(bodyIndex)) { simulator.recordExchanges(); }

    void SetUp() override { host.emplace(simulator); }

    ScopedVirtualClock clock;
    Simulator simulator;
    std::optional<Host> host;
};

}  // namespace burnix::sim::testing
