// Several writers on one PC: the list, the thread's choice by serial number, one caller per writer,
// and threads driving writers side by side.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "link/protocol.h"
#include "platform/writer_lock.h"
#include "sim/simulator_rack.h"
#include "engine/project/project_support.h"
#include "support/fake_hid.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace burnix {
namespace {

using testing_support::ScopedBackend;

// Fixture with three in-memory simulated writers behind one scoped backend, each recording its
// exchanges so a test can prove which writers a call reached and which it never touched.
class Writers : public testing::Test {
protected:
    // rack_ is declared before scoped_, so it is built first and scoped_ is handed a live rack;
    // members are initialized in declaration order, not in the order of this list.
    Writers() : rack_(sim::SimulatorRack::inMemory(3)), scoped_(*rack_)
    {
        // Recording is switched on for every writer so that an empty exchanges() list means the
        // writer was not reached at all.
        for (size_t i = 0; i < rack_->size(); ++i) rack_->writer(i).recordExchanges();
    }
    // The selection is reset to none in the destructor body, which runs before rack_ and scoped_
    // are destroyed.
    ~Writers() override { SelectWriter(nullptr); }

    // Builds a job for body 0. Without an image, codeData and codeLength stay zero from the
    // value-initialization, which is enough for calls such as CheckID. With an image, the record
    // points into the vector, so the vector must outlive every call that uses the record.
    static JobRecord job(std::vector<uint8_t>* image = nullptr)
    {
        JobRecord record{};
        record.bodyIndex = 0;
        if (image) {
            record.codeData = image->data();
            record.codeLength = static_cast<uint32_t>(image->size());
        }
        return record;
    }

    std::unique_ptr<sim::SimulatorRack> rack_;
    ScopedBackend scoped_;
};

TEST_F(Writers, ListedWithSerialsAndFirmwareWhenAsked)
{
    BurnixWriterInfo list[4] = {};
    ASSERT_EQ(ListWriters(nullptr, 0, 0), 3);  // only the count
    ASSERT_EQ(ListWriters(list, 4, 0), 3);
    // Serials follow rack position starting at SIM0001, so index 1 is SIM0002.
    EXPECT_STREQ(list[1].serial, "SIM0002");
    EXPECT_EQ(list[1].vendorId, protocol::writerVendorId());
    EXPECT_EQ(list[1].productId, protocol::kWriterProductId);

    // A third argument of 1 asks each listed writer for its firmware versions and busy state; only
    // the two that fit in the list are asked.
    ASSERT_EQ(ListWriters(list, 2, 1), 3);  // two entries fit; the count is still three
    EXPECT_EQ(list[0].mainVersion, protocol::kMainFirmwareVersion);
    EXPECT_EQ(list[1].subVersion, protocol::kSubFirmwareVersion);
    EXPECT_EQ(list[0].busy, 0);
    EXPECT_EQ(rack_->writer(2).exchanges().size(), 0u);  // not asked: it did not fit
}

TEST_F(Writers, TheChosenWriterAloneIsReached)
{
    std::vector<uint8_t> image(1024, 0x5A);
    // SelectWriter returns 1 when a connected writer has the serial, and 0 otherwise, as with
    // SIM0009 below.
    ASSERT_EQ(SelectWriter("SIM0002"), 1);
    JobRecord record = job(&image);
    ASSERT_EQ(Program(&record), BURNIX_PASS);
    // The first flash byte holding 0x5A shows that the image went to writer 1 and to no other
    // writer.
    EXPECT_EQ(rack_->writer(1).state().target.flash[0], 0x5A);
    EXPECT_TRUE(rack_->writer(0).exchanges().empty());
    EXPECT_TRUE(rack_->writer(2).exchanges().empty());

    BurnixWriterInfo used{};
    // GetLastCallWriter fills in the writer the last call used and returns 1. After a call that
    // found no writer, it returns 0 and leaves the serial empty.
    ASSERT_EQ(GetLastCallWriter(&used), 1);
    EXPECT_STREQ(used.serial, "SIM0002");
    EXPECT_EQ(used.mainVersion, protocol::kMainFirmwareVersion);
    EXPECT_EQ(used.chipId, findBody(0)->chipId);

    // A serial nobody has: the selection stands, the call says which writers there are.
    EXPECT_EQ(SelectWriter("SIM0009"), 0);
    record = job();
    EXPECT_EQ(CheckID(&record), BURNIX_NO_WRITER);
    EXPECT_EQ(std::string(GetLastCallDetail()),
              "no writer with serial number SIM0009 (connected: SIM0001, SIM0002, SIM0003)");
    EXPECT_EQ(GetLastCallWriter(&used), 0);
    EXPECT_STREQ(used.serial, "");
}

TEST_F(Writers, AHeldWriterAnswersBusyWithoutAReport)
{
    WriterLock holder;  // another caller in the middle of its call
    // This key is the one the engine uses for writer 0. An empty file name keeps the lock in
    // memory.
    ASSERT_EQ(holder.acquire("serial SIM0001", "", nullptr), LockOutcome::Held);
    JobRecord record = job();
    // The call answers busy, and writer 0 records no exchange, so nothing was sent to the device.
    EXPECT_EQ(CheckID(&record), BURNIX_WRITER_BUSY);
    EXPECT_NE(std::string(GetLastCallDetail()).find("SIM0001"), std::string::npos);
    EXPECT_TRUE(rack_->writer(0).exchanges().empty());

    BurnixWriterInfo list[3] = {};
    // Listing with firmware still answers for every writer; the held writer shows busy 1 and the
    // free writer shows 0.
    ASSERT_EQ(ListWriters(list, 3, 1), 3);
    EXPECT_EQ(list[0].busy, 1);
    EXPECT_EQ(list[1].busy, 0);

    holder.release();
    EXPECT_EQ(CheckID(&record), BURNIX_PASS);
    EXPECT_EQ(CheckID(&record), BURNIX_PASS);  // the lock went back at the end of the call
}

TEST_F(Writers, ThreadsDriveTheirOwnWritersAtOnce)
{
    // Each thread writes only its own slot, so the vector needs no lock; join() makes the results
    // visible to the checks below.
    std::vector<uint16_t> results(rack_->size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rack_->size(); ++i)
        threads.emplace_back([&, i] {
            std::vector<uint8_t> image(4096, static_cast<uint8_t>(0x10 + i));
            // Each thread selects its own writer by serial, so the selection holds per thread and
            // three calls run at once.
            SelectWriter(sim::rackSerial(i).c_str());
            JobRecord record = job(&image);
            results[i] = Program(&record);
            if (results[i] == BURNIX_PASS) results[i] = Verify(&record);
        });
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < rack_->size(); ++i) {
        EXPECT_EQ(results[i], BURNIX_PASS) << i;
        // Byte 4095 is the last byte of the 4096-byte image, which is filled with 0x10 + i, so
        // each writer holds its own thread's image in full.
        EXPECT_EQ(rack_->writer(i).state().target.flash[4095], 0x10 + i) << i;
        EXPECT_TRUE(rack_->writer(i).violations().empty()) << i;
    }
}

TEST_F(Writers, AWriterUnpluggedMidRunFailsAloneAndFreesItsLock)
{
    // Writer 1 disappears after 40 reports, while its 16 KiB program is still in progress.
    rack_->writer(1).setFaults({.vanishAfterReports = 40});
    std::vector<uint16_t> results(rack_->size());
    std::vector<std::thread> threads;
    for (size_t i = 0; i < rack_->size(); ++i)
        threads.emplace_back([&, i] {
            std::vector<uint8_t> image(16 * 1024, 0x3C);
            SelectWriter(sim::rackSerial(i).c_str());
            JobRecord record = job(&image);
            results[i] = Program(&record);
        });
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(results[0], BURNIX_PASS);
    // Either error is accepted, because which one comes back depends on the exchange that was
    // under way when the writer vanished.
    EXPECT_TRUE(results[1] == BURNIX_WRITE_ERROR || results[1] == BURNIX_READ_ERROR) << results[1];
    EXPECT_EQ(results[2], BURNIX_PASS);

    // Plugged in again, it is the writer's own again: no lock was left behind.
    rack_->writer(1).setFaults({});
    ASSERT_EQ(SelectWriter("SIM0002"), 1);
    JobRecord record = job();
    // A passing CheckID on the same writer shows that the failed call gave its lock back.
    EXPECT_EQ(CheckID(&record), BURNIX_PASS);
}

// The writer list (asking for firmware, as `burnix writers` does, or only looking, as a gang does
// before it starts) running beside units on the same writers, with the writers locked in memory and
// in lock files: no unit may find its writer busy.
class ListingBesideUnits : public testing::TestWithParam<bool> {
protected:
    // When the parameter is true, a persistent rack of two writers in the default state lives in a
    // scratch directory, and the writers are locked through lock files. When it is false, the rack
    // is two in-memory writers.
    ListingBesideUnits()
    {
        if (GetParam()) {
            std::string error;
            EXPECT_TRUE(sim::resetRack(dir_.path(), 2, sim::defaultState(), &error)) << error;
            rack_ = sim::SimulatorRack::persistent(dir_.path());
        } else {
            rack_ = sim::SimulatorRack::inMemory(2);
        }
        // The backend is set by hand because rack_ is only made in the constructor body; the
        // destructor clears it again.
        setBackend(rack_.get());
    }
    ~ListingBesideUnits() override { setBackend(nullptr); }

    testing_support::ScratchDir dir_;
    std::unique_ptr<sim::SimulatorRack> rack_;
};

TEST_P(ListingBesideUnits, NoUnitFindsItsWriterBusy)
{
    std::atomic<bool> unitsDone = false;
    std::atomic<int> looks = 0;
    // The lister alternates a firmware-asking list with a plain list and counts each pair in
    // looks, until every unit thread has finished.
    std::thread lister([&] {
        BurnixWriterInfo list[2] = {};
        while (!unitsDone) {
            EXPECT_EQ(ListWriters(list, 2, 1), 2);
            EXPECT_EQ(ListWriters(list, 2, 0), 2);
            ++looks;
        }
    });
    std::vector<std::vector<uint16_t>> results(rack_->size());
    std::vector<std::thread> units;
    for (size_t i = 0; i < rack_->size(); ++i)
        units.emplace_back([&, i] {
            SelectWriter(sim::rackSerial(i).c_str());
            std::vector<uint8_t> image(256, static_cast<uint8_t>(i));
            // Units go on until the list has been looked at often enough to meet them at every step.
            for (int unit = 0; unit < 40 || looks < 50; ++unit) {
                JobRecord record{};
                record.codeData = image.data();
                record.codeLength = static_cast<uint32_t>(image.size());
                // Each round adds three results, so the 40-round minimum gives each writer at
                // least the 120 results checked below.
                results[i].push_back(WholeChipErase(&record));
                results[i].push_back(Program(&record));
                results[i].push_back(Verify(&record));
            }
        });
    for (std::thread& unit : units) unit.join();
    // unitsDone is set only after every unit thread has joined, so the lister keeps listing
    // throughout all units.
    unitsDone = true;
    lister.join();

    for (size_t i = 0; i < results.size(); ++i) {
        EXPECT_GE(results[i].size(), 120u);
        // Every result must be BURNIX_PASS. std::ssize gives a signed size to compare with the
        // signed count.
        EXPECT_EQ(std::count(results[i].begin(), results[i].end(), BURNIX_PASS), std::ssize(results[i]))
            << sim::rackSerial(i);
    }
}

// The parameter names the instances InMemory and InLockFiles.
INSTANTIATE_TEST_SUITE_P(Locks, ListingBesideUnits, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& param) {
                             return param.param ? "InLockFiles" : "InMemory";
                         });

TEST(WriterVendorId, TheEnvironmentOverridesTheDefault)
{
    // Each case gives the variable's value, the vendor id expected from it, and whether a problem
    // must be reported.
    const struct {
        const char* value;
        uint16_t vendorId;
        bool problem;
    } cases[] = {{"0x04D8", 0x04D8, false},
                 {"abcd", 0xABCD, false},
                 {"", protocol::kDefaultWriterVendorId, false},
                 {"0x12345", protocol::kDefaultWriterVendorId, true},
                 {"0", protocol::kDefaultWriterVendorId, true},
                 {"xyz", protocol::kDefaultWriterVendorId, true}};
    for (const auto& c : cases) {
        // The last argument of 1 overwrites the value left by the previous case. "0x12345" needs
        // more than 16 bits, and "0" and "xyz" are rejected, so each falls back to the default and
        // reports a problem. An empty value also falls back, but without a problem.
        setenv("BURNIX_WRITER_VID", c.value, 1);
        EXPECT_EQ(protocol::writerVendorId(), c.vendorId) << c.value;
        EXPECT_EQ(!protocol::vendorIdProblem().empty(), c.problem) << c.value;
    }
    // The variable is removed so later tests read the default vendor id.
    unsetenv("BURNIX_WRITER_VID");
}

}  // namespace
}  // namespace burnix
