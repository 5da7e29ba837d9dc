// Code files as the reader meets them on disk: only regular files and standard input, never waited on,
// never read past the bound, read with plain reads whatever the file does meanwhile.
#include "common/code_reader.h"
#include "common/file_io.h"
#include "common/intel_hex.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace burnix {
namespace {

using Bytes = std::vector<std::uint8_t>;
using burnix::testing::ScratchFolder;

// An S-record file of four bytes at the flash base.
const std::string kSrec = "S1070000DEADBEEFC0\nS9030000FC\n";
const Bytes kSrecImage{0xDE, 0xAD, 0xBE, 0xEF};

void makeSparse(const std::string& path, std::uint64_t size)
{
    const int fd = ::open(path.c_str(), O_CREAT | O_TRUNC | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ::close(fd);
}

// A socket bound at `path`, closed (its node stays) when the test ends.
struct BoundSocket {
    explicit BoundSocket(const std::string& path) : fd(::socket(AF_UNIX, SOCK_STREAM, 0))
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        path.copy(address.sun_path, sizeof address.sun_path - 1);
        if (::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) ADD_FAILURE() << path;
    }
    ~BoundSocket() { ::close(fd); }
    int fd;
};

TEST(CodeFileRead, WhatIsNotARegularFileIsRefusedWithoutWaiting)
{
    const ScratchFolder folder("code-file-kinds");
    const std::string fifo = folder.file("image.hex");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const BoundSocket socket(folder.file("image.sock"));

    const struct {
        std::string path;
        const char* words;
    } cases[] = {
        {fifo, "cannot open: is a FIFO, not a regular file"},
        {"/dev/zero", "cannot open: is a device, not a regular file"},
        {folder.file("image.sock"), "cannot open: is a socket, not a regular file"},
        {folder.path().string(), "cannot open: is a directory, not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // A FIFO without a writer must not hold the reader: should it wait, a writer that comes and goes
        // ends the wait and the test fails instead of hanging.
        auto reading = std::async(std::launch::async, [&] { return readCodeImageFile(c.path); });
        if (reading.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ::close(::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC));
            ADD_FAILURE() << "the reader waited on it";
        }
        const CodeRead read = reading.get();
        EXPECT_EQ(read.status, CodeReadStatus::CannotOpen);
        EXPECT_EQ(describeCodeRead(read), c.words);
        EXPECT_TRUE(read.image.empty());
    }
}

TEST(CodeFileRead, AFileBeyondTheBoundIsRefusedByItsSize)
{
    const ScratchFolder folder("code-file-bound");
    const struct {
        std::uint64_t size;
        CodeReadStatus status;
        const char* detail;
    } cases[] = {
        // Two gigabytes of holes: nothing is read or made room for.
        {std::uint64_t{2} << 30, CodeReadStatus::TooLarge,
         "the file has 2147483648 bytes, beyond the 64 MiB a code file may hold"},
        {kMaxHexImageSize + 1, CodeReadStatus::TooLarge,
         "the file has 67108865 bytes, beyond the 64 MiB a code file may hold"},
        {kMaxHexImageSize, CodeReadStatus::Ok, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = folder.file("image.bin");
        makeSparse(path, c.size);
        const CodeRead read = readCodeImageFile(path);
        EXPECT_EQ(read.status, c.status);
        EXPECT_EQ(describeCodeRead(read), c.detail);
        EXPECT_EQ(read.image.size(), c.status == CodeReadStatus::Ok ? c.size : 0);
    }
}

// Standard input of the test process is the read end of a pipe for one read of "-".
CodeRead readStandardInput(const std::function<void(int)>& writer)
{
    int ends[2];
    if (::pipe(ends) != 0) return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(ends[0]);
        writer(ends[1]);
        ::_exit(0);
    }
    ::close(ends[1]);
    const int saved = ::dup(STDIN_FILENO);
    ::dup2(ends[0], STDIN_FILENO);
    ::close(ends[0]);
    const CodeRead read = readCodeImageFile("-");
    // The writer may still be writing: closing the pipe ends it.
    ::dup2(saved, STDIN_FILENO);
    ::close(saved);
    ::waitpid(child, nullptr, 0);
    return read;
}

TEST(CodeFileRead, StandardInputIsReadToItsEndButNotPastTheBound)
{
    const CodeRead text = readStandardInput([](int fd) {
        for (char c : kSrec)  // a byte at a time, as a slow producer gives it
            if (::write(fd, &c, 1) != 1) return;
    });
    ASSERT_EQ(text.status, CodeReadStatus::Ok) << describeCodeRead(text);
    EXPECT_EQ(text.format, CodeFormat::SRecord);
    EXPECT_EQ(text.image, kSrecImage);

    // A producer that never ends: the reader stops one byte past the bound and says so.
    const CodeRead endless = readStandardInput([](int fd) {
        static const char zeros[1 << 16] = {};
        while (::write(fd, zeros, sizeof zeros) > 0) {}
    });
    EXPECT_EQ(endless.status, CodeReadStatus::TooLarge);
    EXPECT_EQ(describeCodeRead(endless), "standard input holds more than the 64 MiB a code file may hold");
}

// The file's size from fstat only says how much room to make: a file that shrank or grew after it is
// read to its real end, and a limit holds whatever the size said.
TEST(CodeFileRead, ReadToEndTakesTheFileAsItIsWhenRead)
{
    const ScratchFolder folder("code-file-read");
    const std::string path = folder.file("data.bin");
    Bytes content(100000);
    for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<std::uint8_t>(i * 31 + i / 255);
    burnix::testing::writeWhole(path, std::string(content.begin(), content.end()));

    const struct {
        const char* name;
        std::size_t expected;
        std::size_t limit;
        int result;
    } cases[] = {
        {"as fstat said", content.size(), content.size(), 0},
        {"shrank", content.size() + 5000, content.size() + 5000, 0},
        {"grew", 10, content.size() * 2, 0},
        {"size unknown", 0, content.size(), 0},
        {"one byte past the limit", 0, content.size() - 1, EFBIG},
        {"grew past the limit", 10, content.size() - 1, EFBIG},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        Bytes bytes{1, 2, 3};
        EXPECT_EQ(readToEnd(fd, bytes, c.limit, c.expected), c.result);
        EXPECT_EQ(bytes, c.result == 0 ? content : Bytes{});
        ::close(fd);
    }
}

// No mapping: a file cut short by another process while it is read gives a result, never SIGBUS.
TEST(CodeFileRead, AFileCutShortMeanwhileDoesNotKillTheReader)
{
    const ScratchFolder folder("code-file-cut");
    const std::string path = folder.file("image.bin");
    const std::string full(8 << 20, '\xA5');
    std::atomic<bool> done{false};
    burnix::testing::writeWhole(path, full);
    std::thread cutter([&] {
        while (!done) {
            if (::truncate(path.c_str(), 4096) != 0 || ::truncate(path.c_str(), off_t{8 << 20}) != 0) return;
        }
    });
    for (int i = 0; i < 20; ++i) {
        const CodeRead read = readCodeImageFile(path);
        EXPECT_TRUE(read.ok()) << describeCodeRead(read);
        EXPECT_LE(read.image.size(), full.size());
    }
    done = true;
    cutter.join();
}

}  // namespace
}  // namespace burnix
