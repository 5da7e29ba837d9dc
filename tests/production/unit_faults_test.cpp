// One unit through the core with a fault at each point where its record or its number is settled:
// in every row the unit is no pass in every output (its outcome, its record as written or spooled),
// and its number is never handed out again.
#include "postgres_server.h"
#include "production/record_spool.h"
#include "production/unit_runner.h"
#include "sim/simulator.h"
#include "store/production_store.h"
#include "store/record_file.h"
#include "store/serial_counter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

namespace fs = std::filesystem;

namespace burnix {
namespace {

testing::PostgresServer& postgres()
{
    static testing::PostgresServer server;
    return server;
}

int bodyIndexOf(const std::string& name)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    for (int i = 0; i < count; ++i)
        if (name == parts[i].partName) return i;
    return -1;
}

const BodyInfo& partAt(int index)
{
    BodyInfo* parts = nullptr;
    GetBodyInfo(&parts);
    return parts[index];
}

// A record sink or serial source that fails where a row says, the rest passed to the real one.
class FailingSink : public RecordSink {
public:
    explicit FailingSink(RecordSink& inner) : inner_(inner) {}
    void append(const ProductionRecord& record) override
    {
        if (fail) throw StoreError("cannot write production record: No space left on device");
        inner_.append(record);
    }
    bool fail = false;

private:
    RecordSink& inner_;
};

class FailingCommits : public SerialSource {
public:
    explicit FailingCommits(std::unique_ptr<SerialSource> inner) : inner_(std::move(inner)) {}
    SerialTicket reserve() override { return inner_->reserve(); }
    void settle(const SerialTicket& ticket, SerialFate fate) override
    {
        if (fail && fate == SerialFate::Commit)
            throw StoreError("cannot write serial counter file: No space left on device");
        inner_->settle(ticket, fate);
    }
    bool fail = false;

private:
    std::unique_ptr<SerialSource> inner_;
};

// Runs the export, with a hook before and after each step.
class HookedObserver : public UnitObserver {
public:
    std::function<void(const UnitStep&)> before = [](const UnitStep&) {};
    std::function<void(const UnitStep&)> after = [](const UnitStep&) {};
    void stepStarting(const UnitStep& step) override { before(step); }
    void stepEnded(const UnitStep& step, const StepCall&, std::chrono::steady_clock::duration) override { after(step); }
};

class UnitFaults : public ::testing::Test {
protected:
    UnitFaults()
    {
        dir_ = fs::temp_directory_path() / ("burnix-unit-faults-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        // One simulated writer for the process (the engine keeps its link), set afresh for each test.
        static const fs::path simulator = fs::temp_directory_path() / ("burnix-unit-sim-" + std::to_string(::getpid()));
        ::setenv("BURNIX_WRITER", "simulator", 1);
        ::setenv("BURNIX_SIM_DIR", simulator.c_str(), 1);
        ::setenv("XDG_STATE_HOME", (dir_ / "state").c_str(), 1);
        bodyIndex_ = bodyIndexOf("TK60-A1");
        std::string error;
        EXPECT_TRUE(sim::saveState(simulator, sim::defaultState(bodyIndex_), &error)) << error;
        image_.resize(4096);
        for (size_t i = 0; i < image_.size(); ++i) image_[i] = static_cast<uint8_t>(i * 7 + 3);
        status_ = std::make_unique<int16_t>(0);
        record_.bodyIndex = bodyIndex_;
        record_.statusWord = status_.get();
        spool_ = std::make_unique<RecordSpool>("unit-faults");
    }
    ~UnitFaults() override { fs::remove_all(dir_); }

    UnitOutcome run(RecordSink* sink, SerialSource& numbers, UnitObserver& observer,
                    const std::atomic<bool>* stop = nullptr)
    {
        serials_.address = 0x3F000;
        serials_.text = "F-";
        serials_.source.reset(&numbers);
        UnitPlan plan;
        plan.part = &partAt(bodyIndex_);
        plan.command = "auto";
        plan.programVersion = "test";
        plan.lot = "LOT1";
        plan.imageFile = "img.bin";
        plan.sink = sink;
        plan.spool = spool_.get();
        plan.serials = &serials_;
        const auto chain = autoChain(BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_PROGRAM | BURNIX_STEP_VERIFY);
        UnitOutcome outcome = runUnit(plan, chain, record_, image_, observer, stop);
        serials_.source.release();  // the row owns its source
        return outcome;
    }

    // The unit failed in its outcome and in the record it left, written or spooled.
    void expectFailedEverywhere(const UnitOutcome& unit, uint16_t result)
    {
        EXPECT_EQ(unit.result, result) << unit.detail;
        EXPECT_FALSE(unit.passed());
        EXPECT_EQ(unit.record.result, result);
        EXPECT_EQ(unit.record.serialNumber, unit.serialNumber);
        EXPECT_TRUE(unit.recorded || unit.spooled) << unit.recordProblem;
        if (unit.spooled) {
            EXPECT_EQ(spool_->waiting(), 1u);
        }
    }

    fs::path dir_;
    int bodyIndex_ = -1;
    std::vector<uint8_t> image_;
    std::unique_ptr<int16_t> status_;
    JobRecord record_{};
    SerialPlan serials_;
    std::unique_ptr<RecordSpool> spool_;
};

TEST_F(UnitFaults, APassingUnitCommitsItsNumberWithItsRecord)
{
    auto store = openProductionStore("sqlite:" + (dir_ / "line.db").string());
    auto numbers = store->serials("LOT1");
    UnitObserver observer;
    const UnitOutcome unit = run(store.get(), *numbers, observer);
    ASSERT_TRUE(unit.passed()) << unit.detail;
    EXPECT_TRUE(unit.recorded);
    EXPECT_EQ(unit.serialFate, SerialFate::Commit);
    EXPECT_EQ(store->serialEntries("LOT1").at(0).state, "committed");
    // The record names the release image as loaded and, apart, the bytes the unit got.
    EXPECT_EQ(unit.record.imageSha256, sha256Hex(image_));
    EXPECT_NE(unit.record.unitSha256, unit.record.imageSha256);
    EXPECT_EQ(unit.record.command, "auto");
}

TEST_F(UnitFaults, FilesAndCounters)
{
    // A record file and a counter file, the disk full at one or the other.
    for (const bool atRecord : {true, false}) {
        SCOPED_TRACE(atRecord ? "disk full at the record" : "disk full at the counter commit");
        fs::remove_all(dir_ / "state");
        RecordFile file((dir_ / (atRecord ? "a.jsonl" : "b.jsonl")).string());
        FailingSink sink(file);
        const std::string counterPath = (dir_ / (atRecord ? "a.serial" : "b.serial")).string();
        auto* numbers = new FailingCommits(std::make_unique<SerialCounter>(counterPath, 1));
        sink.fail = atRecord;
        numbers->fail = !atRecord;
        UnitObserver observer;
        const UnitOutcome unit = run(&sink, *numbers, observer);
        expectFailedEverywhere(unit, kResultRecordFailed);
        EXPECT_EQ(unit.spooled, atRecord);
        // Spent when the commit went through before the record failed; quarantined when the commit
        // itself failed: never handed out again either way.
        EXPECT_EQ(unit.serialFate, atRecord ? SerialFate::Commit : SerialFate::Quarantine);
        SerialCounter after(counterPath, std::nullopt);
        EXPECT_NE(after.reserve().number, *unit.serialNumber);
        delete numbers;
    }
}

TEST_F(UnitFaults, AStoreThatRefusesTheRecordInItsTransaction)
{
    const std::string path = (dir_ / "line.db").string();
    auto store = openProductionStore("sqlite:" + path);
    auto numbers = store->serials("LOT1");
    // The records table refuses every insert, as a full or damaged disk would.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db,
                           "CREATE TRIGGER refuse BEFORE INSERT ON records BEGIN SELECT RAISE(ABORT, 'database or "
                           "disk is full'); END",
                           nullptr, nullptr, nullptr),
              SQLITE_OK);
    UnitObserver observer;
    const UnitOutcome unit = run(store.get(), *numbers, observer);
    expectFailedEverywhere(unit, kResultRecordFailed);
    EXPECT_TRUE(unit.spooled);
    EXPECT_EQ(unit.serialFate, SerialFate::Quarantine) << "the number is in the chip, its record is not";
    EXPECT_NE(numbers->reserve().number, *unit.serialNumber);

    // Once the store takes records again, the spooled one goes in first.
    ASSERT_EQ(sqlite3_exec(db, "DROP TRIGGER refuse", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(db);
    EXPECT_EQ(spool_->flush(*store), 1u);
    EXPECT_EQ(spool_->waiting(), 0u);
    std::vector<ProductionRecord> records;
    store->scan({}, [&](const ProductionRecord& r) { records.push_back(r); });
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].result, kResultRecordFailed);
    EXPECT_EQ(records[0].serialNumber, unit.serialNumber);
}

TEST_F(UnitFaults, TheServerStopsInTheMiddleOfTheUnit)
{
    static int round = 0;
    const std::string url = postgres().createDatabase("stopped_mid_unit_" + std::to_string(++round));
    StoreOptions options;
    options.lease = std::chrono::seconds(0);  // past at once, so that the next reservation looks at it
    auto store = openProductionStore(url, StoreAccess::Write, options);
    auto numbers = store->serials("LOT1");
    HookedObserver observer;
    observer.after = [](const UnitStep& step) {
        if (step.writesImage) postgres().stop();
    };
    const UnitOutcome unit = run(store.get(), *numbers, observer);
    postgres().start();
    expectFailedEverywhere(unit, kResultRecordFailed);
    EXPECT_TRUE(unit.spooled);
    EXPECT_FALSE(unit.serialFate) << "the store was out of reach: its lease decides";

    auto other = openProductionStore(url);
    EXPECT_NE(other->serials("LOT1")->reserve().number, *unit.serialNumber);
    EXPECT_EQ(other->serialEntries("LOT1").at(0).state, "quarantined");
}

TEST_F(UnitFaults, TheServerFreezesInTheMiddleOfTheUnit)
{
    static int round = 0;
    const std::string url = postgres().createDatabase("frozen_mid_unit_" + std::to_string(++round));
    StoreOptions options;
    options.callDeadline = std::chrono::milliseconds(1500);
    auto store = openProductionStore(url, StoreAccess::Write, options);
    auto numbers = store->serials("LOT1");
    HookedObserver observer;
    std::optional<testing::FrozenServer> frozen;
    observer.after = [&](const UnitStep& step) {
        if (step.writesImage) frozen.emplace(postgres().pid());
    };
    const auto start = std::chrono::steady_clock::now();
    const UnitOutcome unit = run(store.get(), *numbers, observer);
    const auto took = std::chrono::steady_clock::now() - start;
    frozen.reset();
    // The record's call and the quarantine's each give up at the deadline: the unit never hangs.
    EXPECT_LT(took, std::chrono::seconds(6));
    expectFailedEverywhere(unit, kResultRecordFailed);
    EXPECT_TRUE(unit.spooled);
    EXPECT_NE(unit.recordProblem.find("did not answer within 1.5 s"), std::string::npos) << unit.recordProblem;
    auto other = openProductionStore(url);
    EXPECT_EQ(other->serialEntries("LOT1").at(0).state, "reserved") << "its lease decides, and never recycles it";
}

TEST_F(UnitFaults, AnOperatorSpentTheNumberOfAUnitWhoseLeaseRanOut)
{
    const std::string url = "sqlite:" + (dir_ / "line.db").string();
    StoreOptions options;
    options.lease = std::chrono::seconds(0);
    auto store = openProductionStore(url, StoreAccess::Write, options);
    auto numbers = store->serials("LOT1");
    HookedObserver observer;
    uint32_t held = 0;
    observer.after = [&](const UnitStep& step) {
        if (!step.writesImage) return;
        // Another station finds the lease run out, and an operator decides on the number meanwhile.
        auto other = openProductionStore(url);
        held = other->serials("LOT1")->reserve().number - 1;
        other->decideQuarantined("LOT1", held, SerialFate::Commit);
    };
    const UnitOutcome unit = run(store.get(), *numbers, observer);
    EXPECT_EQ(held, *unit.serialNumber);
    expectFailedEverywhere(unit, kResultRecordFailed);
    EXPECT_EQ(openProductionStore(url)->serialEntries("LOT1").at(0).state, "committed");
}

TEST_F(UnitFaults, AStopDuringProgram)
{
    auto store = openProductionStore("sqlite:" + (dir_ / "line.db").string());
    auto numbers = store->serials("LOT1");
    std::atomic<bool> stop{false};
    HookedObserver observer;
    std::vector<std::string> ran;
    observer.before = [&](const UnitStep& step) {
        ran.push_back(step.name);
        if (step.writesImage) stop = true;  // Ctrl+C while Program runs
    };
    const UnitOutcome unit = run(store.get(), *numbers, observer, &stop);
    EXPECT_EQ(ran, (std::vector<std::string>{"whole-chip-erase", "program"})) << "the call in progress ended";
    expectFailedEverywhere(unit, kResultInterrupted);
    EXPECT_TRUE(unit.recorded);
    EXPECT_EQ(unit.serialFate, SerialFate::Quarantine) << "the number may be in the flash";
    EXPECT_EQ(store->serialEntries("LOT1").at(0).state, "quarantined");

    // A stop before anything reached the flash gives the number back.
    std::atomic<bool> early{true};
    UnitObserver plain;
    auto more = store->serials("LOT1");
    const UnitOutcome second = run(store.get(), *more, plain, &early);
    expectFailedEverywhere(second, kResultInterrupted);
    EXPECT_EQ(second.serialFate, SerialFate::Release);
}

}  // namespace
}  // namespace burnix
