// What a write does to what its path names: regular files are replaced whole, links are followed and
// stay links, and nothing else (a FIFO, a folder, a hard-linked file) is ever renamed over.
#include "common/atomic_file.h"
#include "test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace burnix {
namespace {

namespace fs = std::filesystem;
using burnix::testing::readWhole;
using burnix::testing::ScratchFolder;
using burnix::testing::writeWhole;

const std::string kNew = "new bytes";

bool write(const fs::path& path, std::string* error = nullptr)
{
    return writeFileAtomically(path, {reinterpret_cast<const uint8_t*>(kNew.data()), kNew.size()}, error);
}

// Nothing but the names the test made: no temporary left behind.
std::vector<std::string> names(const fs::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

TEST(AtomicFile, WhatIsNotAFileOfItsOwnIsRefusedAndLeftAsItIs)
{
    const ScratchFolder folder("atomic-refused");
    const fs::path fifo = folder.path() / "fifo.bin";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_directory(folder.path() / "folder.bin");
    writeWhole(folder.file("linked.bin"), "old");
    fs::create_hard_link(folder.path() / "linked.bin", folder.path() / "other-name.bin");
    fs::create_symlink("fifo.bin", folder.path() / "to-fifo.bin");

    // A link of /proc names no path: what it leads to is asked of the system (/dev/stdout on a pipe).
    int pipe[2];
    ASSERT_EQ(::pipe(pipe), 0);
    const std::string pipeLink = "/proc/self/fd/" + std::to_string(pipe[1]);

    const struct {
        std::string path;
        const char* words;
    } cases[] = {
        {folder.file("fifo.bin"), "is a FIFO, not a regular file; nothing was written"},
        {folder.file("to-fifo.bin"), "is a FIFO, not a regular file; nothing was written"},
        {pipeLink, "is a FIFO, not a regular file; nothing was written"},
        {folder.file("folder.bin"), "is a directory, not a regular file; nothing was written"},
        {folder.file("linked.bin"),
         "has 2 hard links; writing a new file would separate it from them; nothing was written"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        const fs::path path = c.path;
        EXPECT_EQ(refusalToReplace(path), c.words) << "the same words before the work";
        std::string error;
        EXPECT_FALSE(write(path, &error));
        EXPECT_EQ(error, c.words);
    }
    ::close(pipe[0]);
    ::close(pipe[1]);
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_TRUE(fs::is_symlink(folder.path() / "to-fifo.bin"));
    EXPECT_TRUE(fs::is_directory(folder.path() / "folder.bin"));
    EXPECT_EQ(readWhole(folder.file("linked.bin")), "old");
    EXPECT_EQ(readWhole(folder.file("other-name.bin")), "old");
    EXPECT_EQ(fs::hard_link_count(folder.path() / "linked.bin"), 2u);
    EXPECT_EQ(names(folder.path()),
              (std::vector<std::string>{"fifo.bin", "folder.bin", "linked.bin", "other-name.bin", "to-fifo.bin"}));
    // A device is refused the same way (told without writing: as root a rename over it would succeed).
    EXPECT_EQ(refusalToReplace("/dev/null"), "is a device, not a regular file; nothing was written");
    EXPECT_EQ(refusalToReplace(folder.path() / "none.bin"), "");
}

TEST(AtomicFile, LinksAreFollowedToTheFileTheyNameAndStayLinks)
{
    const ScratchFolder folder("atomic-links");
    const fs::path root = folder.path();
    fs::create_directory(root / "real");
    writeWhole((root / "real" / "image.bin").string(), "old");
    ::chmod((root / "real" / "image.bin").c_str(), 0640);
    // A chain of relative links across folders, and a link to a file not there yet.
    fs::create_symlink("real/image.bin", root / "second");
    fs::create_symlink(root / "second", root / "first");
    fs::create_symlink("real/later.bin", root / "dangling");
    fs::create_symlink("nowhere/x.bin", root / "into-nothing");

    ASSERT_TRUE(write(root / "first"));
    EXPECT_EQ(writeTarget(root / "first"), root / "real/image.bin");
    EXPECT_TRUE(fs::is_symlink(root / "first"));
    EXPECT_TRUE(fs::is_symlink(root / "second"));
    EXPECT_EQ(readWhole((root / "real" / "image.bin").string()), kNew);
    EXPECT_EQ(fs::status(root / "real" / "image.bin").permissions(), static_cast<fs::perms>(0640));

    ASSERT_TRUE(write(root / "dangling"));
    EXPECT_TRUE(fs::is_symlink(root / "dangling"));
    EXPECT_EQ(readWhole((root / "real" / "later.bin").string()), kNew);
    EXPECT_EQ(names(root / "real"), (std::vector<std::string>{"image.bin", "later.bin"}));

    std::string error;
    EXPECT_FALSE(write(root / "into-nothing", &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    EXPECT_TRUE(fs::is_symlink(root / "into-nothing"));
}

// The kernel gives a new file 0666 less the umask; the write never changes the umask to learn it.
TEST(AtomicFile, ANewFileFollowsTheUmask)
{
    const ScratchFolder folder("atomic-umask");
    for (const mode_t mask : {mode_t{022}, mode_t{077}, mode_t{0}, mode_t{027}}) {
        SCOPED_TRACE(mask);
        const fs::path path = folder.path() / ("new-" + std::to_string(mask));
        const mode_t saved = ::umask(mask);
        const bool written = write(path);
        const mode_t during = ::umask(saved);
        ASSERT_TRUE(written);
        EXPECT_EQ(during, mask);
        struct stat info {};
        ASSERT_EQ(::stat(path.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 07777, 0666 & ~mask);
        EXPECT_EQ(readWhole(path.string()), kNew);
    }
}

}  // namespace
}  // namespace burnix
