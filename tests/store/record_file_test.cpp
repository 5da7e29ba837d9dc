#include "store/record_file.h"

#include "tests/common/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <thread>
#include <unistd.h>
#include <vector>

namespace burnix {
namespace {

using testing::ScratchFolder;

ProductionRecord unitRecord(const std::string& who, int unit)
{
    ProductionRecord record;
    record.time = "2026-12-12T22:04:05.123+01:00";
    record.command = "auto";
    record.result = 101;
    record.resultText = "Pass";
    record.detail = who + "/" + std::to_string(unit);
    record.optionWords.assign(64, 0x5A5A5A5A);  // a longer line, as a part with many option words makes
    return record;
}

std::vector<std::string> linesOf(const std::string& path)
{
    std::vector<std::string> lines;
    std::istringstream in(testing::readWhole(path));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST(RecordFile, APathThatCannotBeWrittenIsRefusedAtOpen)
{
    ScratchFolder folder("record-refused");
    std::vector<std::pair<std::string, std::string>> cases = {
        {folder.file("missing/prod.jsonl"), "No such file or directory"},
        {folder.path().string(), "Is a directory"},
    };
    if (::geteuid() != 0) {  // the superuser writes anywhere
        std::filesystem::create_directory(folder.file("locked"));
        std::filesystem::permissions(folder.file("locked"),
                                     std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
        cases.emplace_back(folder.file("locked/prod.jsonl"), "Permission denied");
    }
    for (const auto& [path, reason] : cases) {
        try {
            RecordFile file(path);
            ADD_FAILURE() << path << " was opened";
        } catch (const StoreError& error) {
            EXPECT_EQ(std::string(error.what()), "cannot write production record " + path + ": " + reason);
        }
    }
}

// Eight gang threads and two more processes append to one file at once: every line arrives whole.
TEST(RecordFile, ThreadsAndProcessesAppendingAtOnceLeaveEveryLineWhole)
{
    ScratchFolder folder("record-many");
    const std::string path = folder.file("prod.jsonl");
    constexpr int kThreads = 8;
    constexpr int kProcesses = 2;
    constexpr int kUnits = 200;

    const auto children = testing::startProcesses(kProcesses, [&](int p) {
        RecordFile file(path);
        for (int unit = 0; unit < kUnits; ++unit) file.append(unitRecord("process" + std::to_string(p), unit));
    });
    ASSERT_EQ(children.size(), size_t{kProcesses});
    {
        RecordFile file(path);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&file, t] {
                for (int unit = 0; unit < kUnits; ++unit) file.append(unitRecord("thread" + std::to_string(t), unit));
            });
        }
        for (std::thread& thread : threads) thread.join();
    }
    EXPECT_TRUE(testing::allSucceeded(children));

    const std::vector<std::string> lines = linesOf(path);
    EXPECT_EQ(lines.size(), size_t{(kThreads + kProcesses) * kUnits});
    std::set<std::string> units;
    for (const std::string& line : lines) {
        const auto record = fromJsonLine(line);
        ASSERT_TRUE(record) << line;
        EXPECT_EQ(record->optionWords.size(), 64u);
        units.insert(record->detail);
    }
    EXPECT_EQ(units.size(), lines.size());
}

TEST(RecordFile, ALineCutOffByAKilledWriterIsNotGluedToTheNext)
{
    ScratchFolder folder("record-torn");
    const std::string path = folder.file("prod.jsonl");
    const std::string whole = toJsonLine(unitRecord("before", 1));
    const std::string cut = toJsonLine(unitRecord("killed", 2)).substr(0, 40);
    testing::writeWhole(path, whole + cut);
    {
        RecordFile file(path);
        file.append(unitRecord("after", 3));
        file.append(unitRecord("after", 4));
    }
    // A file that ends properly gets no blank line.
    RecordFile(path).append(unitRecord("later", 5));

    const std::vector<std::string> lines = linesOf(path);
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[1], cut);
    EXPECT_FALSE(fromJsonLine(lines[1]));
    for (const size_t i : {0, 2, 3, 4}) EXPECT_TRUE(fromJsonLine(lines[i])) << lines[i];
    EXPECT_EQ(fromJsonLine(lines[2])->detail, "after/3");
    EXPECT_EQ(fromJsonLine(lines[4])->detail, "later/5");
}

}  // namespace
}  // namespace burnix
