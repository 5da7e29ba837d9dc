// What burnix does with paths that do not name a plain file: inputs that are FIFOs or devices and
// outputs that are FIFOs, links or hard-linked files, said before anything is read or written.
#include "burnix_fixture.h"

#include <sys/stat.h>

namespace {

class BurnixFiles : public Burnix {
protected:
    // A run ended by `timeout` if it waits on something: a hang fails the test instead of stopping it.
    Result run(const std::string& arguments) { return burnix("-c 'exec timeout 20 \"$0\" " + arguments + "'", true); }
};

TEST_F(BurnixFiles, InputsThatAreNotFilesAreRefusedAtOnce)
{
    ASSERT_EQ(::mkfifo((dir_ / "fifo.hex").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir_ / "fifo.zav").c_str(), 0600), 0);
    file("huge.zav", {});
    fs::resize_file(dir_ / "huge.zav", uint64_t{20} << 30);
    const struct {
        std::string arguments;
        int status;
        std::string detail;
    } cases[] = {
        {"convert fifo.hex out.bin", 66, "cannot open: is a FIFO, not a regular file"},
        {"convert /dev/zero out.bin", 66, "cannot open: is a device, not a regular file"},
        {"zav info fifo.zav", 66, "is a FIFO, not a regular file"},
        {"zav info huge.zav", 66, "the file has 21474836480 bytes; no project is larger than"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const Result refused = run(c.arguments);
        EXPECT_EQ(refused.status, c.status) << refused.err;
        EXPECT_NE(refused.err.find(c.detail), std::string::npos) << refused.err;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.bin"));
}

TEST_F(BurnixFiles, StandardInputIsACodeFile)
{
    const std::string hex = intelHex(sample(300));
    file("in.hex", std::vector<uint8_t>(hex.begin(), hex.end()));
    const Result converted = burnix("-c 'exec timeout 20 \"$0\" convert - out.bin < in.hex'", true);
    ASSERT_EQ(converted.status, 0) << converted.err;
    EXPECT_EQ(read("out.bin"), sample(300));
}

TEST_F(BurnixFiles, OutputsAreReplacedOnlyWhenTheyAreFilesOfTheirOwn)
{
    file("app.bin", sample(64));
    ASSERT_EQ(::mkfifo((dir_ / "fifo.bin").c_str(), 0600), 0);
    file("linked.bin", sample(8));
    fs::create_hard_link(dir_ / "linked.bin", dir_ / "other.bin");
    const struct {
        const char* output;
        const char* detail;
    } refusals[] = {
        {"fifo.bin", "is a FIFO, not a regular file; nothing was written"},
        {"linked.bin", "has 2 hard links; writing a new file would separate it from them; nothing was written"},
    };
    for (const auto& c : refusals) {
        SCOPED_TRACE(c.output);
        const Result refused = run(std::string("--json convert app.bin ") + c.output + " --format bin");
        EXPECT_EQ(refused.status, 73) << refused.err;
        EXPECT_EQ(onlyObject(refused).value("detail", ""), c.detail);
    }
    EXPECT_TRUE(fs::is_fifo(dir_ / "fifo.bin"));
    EXPECT_EQ(read("linked.bin"), sample(8));
    EXPECT_EQ(read("other.bin"), sample(8));

    // A link is followed and stays a link.
    fs::create_directory(dir_ / "images");
    file("images/target.bin", sample(8));
    fs::create_symlink("images/target.bin", dir_ / "link.bin");
    const Result through = run("convert app.bin link.bin --format bin");
    ASSERT_EQ(through.status, 0) << through.err;
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.bin"));
    EXPECT_EQ(read("images/target.bin"), sample(64));
}

}  // namespace
