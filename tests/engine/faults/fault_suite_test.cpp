// Every device export against every fault the simulated writer can inject, at every point of its
// exchange (or, for long streams, the first, second, middle and last). Whatever happens, an export
// must end with one of its documented result codes, leave a status word that never went down and
// ends at that code, close the writer, release every target it attached, never wait longer than its
// documented time-outs, and leave the writer in a state that a fresh call puts right.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "common/byte_sum.h"
#include "link/command.h"
#include "link/protocol.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "support/fake_hid.h"
#include "support/intercept.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <numeric>
#include <set>
#include <sstream>

namespace burnix {
namespace {

using namespace testing_support;
using protocol::Command;
using Export = uint16_t (*)(JobRecord*);

const std::set<uint16_t> kConnectCodes{103, 104, 105, 106, 107};
const std::set<uint16_t> kAttachCodes{109, 110, 120, 123};

std::set<uint16_t> with(std::set<uint16_t> codes, std::initializer_list<std::set<uint16_t>> more)
{
    for (const auto& m : more) codes.insert(m.begin(), m.end());
    return codes;
}

struct ExportUnderTest {
    const char* name;
    Export exported;
    std::set<uint16_t> codes;  // every result it may return
    size_t imageLength = 0;    // image the record carries
};

// What one run shows of the frame's promises.
struct Observation {
    uint16_t code = 0;
    std::vector<int16_t> statusSamples;
    uint64_t elapsedMs = 0;
};

class FaultSuite : public testing::Test {
protected:
    FaultSuite() : probe_(sim_, [](int, uint16_t, std::span<uint8_t>) {}), scoped_(probe_)
    {
        probe_.onTransfer = [this] { samples_.push_back(status_); };
        sim_.recordExchanges();
    }

    void freshRecord(const ExportUnderTest& e)
    {
        record_ = JobRecord{};
        record_.bodyIndex = 0;
        record_.statusWord = &status_;
        record_.autoStepMask = 0x1F;
        record_.maxCounter = 10;
        image_.assign(std::max<size_t>(e.imageLength, 0x18000), 0);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(0x11 + i % 0x6F);
        record_.codeData = image_.data();
        record_.codeLength = static_cast<uint32_t>(e.imageLength);
    }

    Observation run(const ExportUnderTest& e, const sim::Faults& faults)
    {
        freshRecord(e);
        sim_.clearExchanges();
        sim_.setFaults(faults);
        samples_.clear();
        status_ = 0;
        const uint64_t before = clock_->nowMs();
        Observation seen;
        seen.code = e.exported(&record_);
        seen.elapsedMs = clock_->nowMs() - before;
        samples_.push_back(status_);
        seen.statusSamples = samples_;
        sim_.setFaults({});
        return seen;
    }

    // The commands of the last run in order, and for each whether it was followed by a status
    // reply the engine waited for.
    struct SentCommand {
        uint16_t command;
        uint32_t length;
    };
    std::vector<SentCommand> commandsSent() const
    {
        std::vector<SentCommand> out;
        size_t dataLeft = 0;
        for (const sim::Exchange& e : sim_.exchanges()) {
            if (e.kind != sim::ExchangeKind::SetFeature || e.bytes.size() != 129) continue;
            if (dataLeft > 0) {
                dataLeft -= std::min<size_t>(dataLeft, 128);
                continue;
            }
            if (e.bytes[1] != protocol::kCommandLead) continue;
            const uint16_t command = uint16_t(e.bytes[3] << 8 | e.bytes[4]);
            const uint32_t length = e.bytes[9] | e.bytes[10] << 8 | e.bytes[11] << 16 | uint32_t(e.bytes[12]) << 24;
            out.push_back({command, length});
            if (command == protocol::ProgramFlash || command == protocol::WriteOptionWords ||
                command == protocol::DownloadOffLineImage || command == protocol::WriteOffLineInfo)
                dataLeft = length;
        }
        return out;
    }

    // Time-out of the status reply that ends each command (none: no reply expected).
    static std::optional<uint32_t> replyTimeout(const SentCommand& c)
    {
        switch (c.command) {
        case protocol::TargetAttach:
        case protocol::TargetRelease:
        case protocol::EraseWholeChip:
        case protocol::WriteOptionWords: return kReplyTimeoutMs;
        case protocol::ErasePages: return eraseTimeoutMs(c.length);
        case protocol::ProgramFlash:
        case protocol::DownloadOffLineImage:
        case protocol::WriteOffLineInfo: return dataTimeoutMs(c.length);
        default: return std::nullopt;
        }
    }

    // Every attach the writer answered with "attached" is followed by a release before the close;
    // nothing is sent to a closed writer.
    void expectReleasedWhenAttached(const std::string& where) const
    {
        bool attachedPending = false, open = false;
        std::optional<uint8_t> attachTag;  // of an attach waiting for its reply
        for (const sim::Exchange& e : sim_.exchanges()) {
            switch (e.kind) {
            case sim::ExchangeKind::Open: open = true; break;
            case sim::ExchangeKind::Close:
                EXPECT_FALSE(attachedPending) << where << ": closed with the target attached";
                open = false;
                attachedPending = false;
                break;
            case sim::ExchangeKind::SetFeature:
                EXPECT_TRUE(open) << where;
                // A reply answers the latest command only, and only an attach that reached the writer can
                // be answered: the tags are random, so a release may carry the tag of a failed attach.
                if (e.bytes.size() == 129 && e.bytes[1] == 0x55) {
                    attachTag.reset();
                    if (e.bytes[3] == 0x07 && e.bytes[4] == 0x01 && e.ok) attachTag = e.bytes[2];
                    if (e.bytes[3] == 0x07 && e.bytes[4] == 0x02) attachedPending = false;
                }
                break;
            case sim::ExchangeKind::ReadInput:
                if (attachTag && e.ok && e.bytes.size() >= 5 && e.bytes[1] == *attachTag && e.bytes[3] == 0 &&
                    e.bytes[4] == 0)
                    attachedPending = true;
                attachTag.reset();
                break;
            default: break;
            }
        }
    }

    ScopedVirtualClock clock_;
    sim::Simulator sim_;
    InterceptingBackend probe_;
    ScopedBackend scoped_;
    JobRecord record_{};
    int16_t status_ = 0;
    std::vector<int16_t> samples_;
    std::vector<uint8_t> image_;
};

const ExportUnderTest kExports[] = {
    {"CheckID", CheckID, with({101, 102}, {kConnectCodes, kAttachCodes})},
    {"Erase", Erase, with({101, 102, 103, 108}, {kConnectCodes, kAttachCodes})},
    {"WholeChipErase", WholeChipErase, with({101, 102, 103, 112, 121}, {kConnectCodes, kAttachCodes})},
    {"BlankCheck", BlankCheck, with({101, 102, 103, 104}, {kConnectCodes, kAttachCodes})},
    {"Program", Program, with({101, 102, 103, 112}, {kConnectCodes, kAttachCodes}), 5000},
    {"Verify", Verify, with({101, 102, 103, 104}, {kConnectCodes, kAttachCodes}), 3000},
    {"DumpTarget", DumpTarget, with({101, 103, 104}, {kConnectCodes, kAttachCodes})},
    {"ReadOptions", ReadOptions, with({101, 103, 104}, {kConnectCodes, kAttachCodes})},
    {"WriteOptions", WriteOptions, with({101, 102, 103, 112}, {kConnectCodes, kAttachCodes})},
    {"OffLineMode", OffLineMode, with({101, 102, 103, 112}, {kConnectCodes}), 2000},
    {"ReadOffLineModeInfo", ReadOffLineModeInfo, with({101, 102, 103, 104, 111, 112, 122}, {kConnectCodes})},
};

// 1, 2, the middle and the last of n points (all of them when there are few).
std::vector<uint32_t> points(uint32_t n)
{
    std::set<uint32_t> chosen;
    if (n <= 8) {
        for (uint32_t k = 1; k <= n; ++k) chosen.insert(k);
    } else {
        chosen = {1, 2, n / 2, n - 1, n};
    }
    return {chosen.begin(), chosen.end()};
}

TEST_F(FaultSuite, EveryExportSurvivesEveryFaultAtEveryPoint)
{
    size_t casesRun = 0;
    for (const ExportUnderTest& e : kExports) {
        // A writer that holds a project, so the info read has something to read.
        sim_.state() = sim::defaultState(0);
        {
            // (Shorter than the image the off-line download under test sends, to tell them apart.)
            freshRecord(kExports[9]);
            record_.codeLength = 1000;
            ASSERT_EQ(OffLineMode(&record_), 101);
        }
        if (e.exported == Verify) {  // something to compare with
            freshRecord(e);
            ASSERT_EQ(Program(&record_), 101);
        }
        const sim::WriterState pristine = sim_.state();

        const Observation clean = run(e, {});
        ASSERT_EQ(clean.code, 101) << e.name << " must pass without faults";
        uint32_t sets = 0, gets = 0, replies = 0, transfers = 0;
        for (const sim::Exchange& x : sim_.exchanges()) {
            sets += x.kind == sim::ExchangeKind::SetFeature;
            gets += x.kind == sim::ExchangeKind::GetFeature;
            replies += x.kind == sim::ExchangeKind::ReadInput;
        }
        transfers = sets + gets + replies;
        std::vector<uint32_t> timeouts;  // of the replies, in order
        std::set<uint16_t> commands;
        for (const SentCommand& c : commandsSent()) {
            commands.insert(c.command);
            if (auto t = replyTimeout(c)) timeouts.push_back(*t);
        }
        ASSERT_EQ(timeouts.size(), replies) << e.name;
        const uint64_t allTimeouts = std::accumulate(timeouts.begin(), timeouts.end(), uint64_t{0});

        struct Injected {
            std::string what;
            sim::Faults faults;
            std::optional<uint64_t> exactExtraMs;  // time the fault must cost, when it is a wait
        };
        std::vector<Injected> injected;
        for (uint32_t k : points(sets))
            injected.push_back({"set-feature fails at " + std::to_string(k), {.failSetFeatureAt = k}});
        for (uint32_t k : points(gets)) {
            injected.push_back({"get-feature fails at " + std::to_string(k), {.failGetFeatureAt = k}});
            injected.push_back({"get-feature short at " + std::to_string(k), {.shortGetFeatureAt = k}});
        }
        for (uint32_t k = 1; k <= replies; ++k) {
            injected.push_back({"reply " + std::to_string(k) + " never comes", {.dropReplyAt = k}, timeouts[k - 1]});
            injected.push_back({"reply " + std::to_string(k) + " with a wrong tag", {.wrongTagAt = k}});
        }
        for (uint16_t command : commands)
            for (uint16_t status :
                 {uint16_t{1}, uint16_t{2}, uint16_t{3}, uint16_t{5}, uint16_t{6}, uint16_t{0xFFFF}}) {
                std::ostringstream what;
                what << "status " << status << " to command " << std::hex << command;
                injected.push_back({what.str(), {.forceStatus = std::pair<uint16_t, uint16_t>{command, status}}});
            }
        for (uint32_t k : points(transfers))
            injected.push_back({"writer vanishes after " + std::to_string(k), {.vanishAfterReports = k}});

        for (const Injected& fault : injected) {
            const std::string where = std::string(e.name) + ", " + fault.what;
            SCOPED_TRACE(where);
            sim_.state() = pristine;
            const Observation seen = run(e, fault.faults);
            ++casesRun;
            EXPECT_TRUE(e.codes.count(seen.code)) << "undocumented result " << seen.code;
            EXPECT_EQ(seen.statusSamples.back(), static_cast<int16_t>(seen.code));
            EXPECT_TRUE(std::is_sorted(seen.statusSamples.begin(), seen.statusSamples.end()))
                << "status word went down";
            EXPECT_EQ(sim_.openDevices(), 0u) << "writer left open";
            expectReleasedWhenAttached(where);
            if (fault.exactExtraMs) {
                EXPECT_EQ(seen.elapsedMs, clean.elapsedMs + *fault.exactExtraMs);
            } else {
                EXPECT_LE(seen.elapsedMs, clean.elapsedMs + allTimeouts) << "waited longer than its time-outs";
            }

            // A download cut short leaves the old project or none, never half of each unnoticed.
            if (e.exported == OffLineMode) {
                const Observation info = run(kExports[10], {});
                EXPECT_TRUE(info.code == 101 || info.code == 122 || info.code == 112) << info.code;
                if (info.code == 101) {
                    const auto& stored = sim_.state().offLine.image;
                    EXPECT_TRUE(record_.codeLength == 1000 || record_.codeLength == 2000);
                    EXPECT_EQ(record_.codeLength, stored.size());
                    EXPECT_EQ(record_.imageChecksum, byteSum(stored));
                }
            }

            // Whatever the fault did to the writer, a fresh call without faults puts it right.
            const Observation again = run(e, {});
            EXPECT_EQ(again.code, 101) << "the writer was left in a state a fresh call cannot mend";
        }
    }
    RecordProperty("fault_cases", static_cast<int>(casesRun));
    std::printf("[ fault suite ] %zu fault cases run\n", casesRun);
}

}  // namespace
}  // namespace burnix
