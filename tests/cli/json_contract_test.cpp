// With --json every outcome is one object whose exitCode is the process exit status: refusals of
// every kind, failures, passes and internal errors alike, with one row per entry of the exit-status
// table in README and burnix --help.
#include "burnix_fixture.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <string>
#include <vector>

namespace {

class JsonContract : public Burnix {
protected:
    // A project for `part` of the 100-byte sample, saved as `name`.
    void project(const std::string& name, const std::string& part = "TK10-B1")
    {
        file("image.bin", sample(100));
        ASSERT_EQ(burnix("--part " + part + " zav save " + name + " --image image.bin").status, 0);
    }

    // Rewrites a project's footer (`change` gets the file's bytes and where the footer starts) and
    // mends the footer's byte sum.
    template <typename Change>
    void patchFooter(const std::string& name, Change change)
    {
        std::vector<uint8_t> bytes = read(name);
        const size_t end = bytes.size();
        const size_t footer = end - (size_t(bytes[end - 2]) << 8 | bytes[end - 1]);
        change(bytes, footer);
        uint32_t sum = 0;
        for (size_t i = footer; i < end; ++i)
            if (i != end - 4 && i != end - 3) sum += bytes[i];
        bytes[end - 4] = static_cast<uint8_t>(sum >> 8);
        bytes[end - 3] = static_cast<uint8_t>(sum);
        file(name, bytes);
    }

    // Runs a --json command; its one object, after checking that exitCode is the exit status.
    nlohmann::json objectOf(const std::string& arguments, int status, bool throughShell = false)
    {
        const Result run = burnix(arguments, throughShell);
        EXPECT_EQ(run.status, status) << run.out << run.err;
        const nlohmann::json object = onlyObject(run);
        EXPECT_EQ(object.value("exitCode", -1), run.status) << object;
        return object;
    }
};

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

TEST_F(JsonContract, EveryExitStatusOfTheTableComesWithOneObjectSayingIt)
{
    file("app.bin", sample(100));
    std::vector<uint8_t> other = sample(100);
    for (uint8_t& b : other) b = static_cast<uint8_t>(~b);
    file("other.bin", other);
    std::string damaged = intelHex(sample(48));
    damaged[damaged.find('\n', damaged.find('\n') + 1) - 1] ^= 0x01;
    file("damaged.hex", std::vector<uint8_t>(damaged.begin(), damaged.end()));
    // A code file of 60 MiB: more than the address space a run is given below may hold.
    file("large.bin", {});
    fs::resize_file(dir_ / "large.bin", 60u << 20);
    burnix("--simulate simulator reset");
    ASSERT_EQ(burnix("--simulate program app.bin").status, 0);

    const struct {
        const char* row;  // the table's entry
        std::string arguments;
        int status;
        int result;
        bool throughShell = false;
    } rows[] = {
        {"0 pass", "--json --simulate verify app.bin", 0, 101},
        {"1 doctor found a problem", "-c 'BURNIX_WRITER=none exec \"$0\" --json doctor'", 1, 105, true},
        {"result - 100: fail", "--json --simulate verify other.bin", 2, 102},
        {"result - 100: no writer", "-c 'BURNIX_WRITER=none exec \"$0\" --json check-id'", 5, 105, true},
        {"64 usage", "--json frobnicate", 64, 102},
        {"65 unusable input", "--json --simulate program damaged.hex", 65, 102},
        {"66 unreadable input", "--json --simulate program missing.hex", 66, 114},
        {"70 internal error", "-c 'ulimit -v 60000; exec \"$0\" --json convert large.bin out.bin'", 70, 102, true},
        {"73 output not written", "--json --simulate dump missing/flash.bin", 73, 114},
        {"130 stopped", "", 130, 126},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.row);
        // A sanitized build reserves its shadow memory at start: no run of it fits the address space the
        // row gives, and it dies before it can say anything.
        if (row.status == 70 && kSanitized) continue;
        if (row.status == 130) {
            // The timing model makes the program take long enough to be stopped.
            burnix("--simulate --part TK10-B4 simulator reset --timing");
            file("slow.bin", sample(30000));
            const std::string arguments = "--simulate --part TK10-B4 --json program slow.bin";
            const Result stopped =
                burnix("-c '\"$0\" " + arguments + " >out.json & sleep 0.5; kill -INT $!; wait $!'", true);
            EXPECT_EQ(stopped.status, 130) << stopped.err;
            const std::vector<uint8_t> out = read("out.json");
            keepJsonOutput(arguments, {out.begin(), out.end()});
            const nlohmann::json object = onlyObject({stopped.status, {out.begin(), out.end()}, ""});
            EXPECT_EQ(object.value("exitCode", -1), 130) << object;
            EXPECT_EQ(object.value("result", 0), row.result) << object;
            continue;
        }
        const nlohmann::json object = objectOf(row.arguments, row.status, row.throughShell);
        EXPECT_EQ(object.value("result", 0), row.result) << object;
    }
    EXPECT_FALSE(fs::exists(dir_ / "out.bin"));

    // 74: standard output cannot take the object; the run says so by its status alone.
    EXPECT_EQ(burnix("-c 'exec \"$0\" --json parts >/dev/full'", true).status, 74);

    // The help's table has a line for every status tried here.
    const std::string help = burnix("--help").out;
    for (const int status : {0, 1, 2, 64, 65, 66, 70, 73, 74, 130})
        EXPECT_NE(help.find("\n  " + std::to_string(status) + " "), std::string::npos) << status << "\n" << help;
}

// Refused projects, unknown writers and every other refusal before the writer: one object each, never
// an abort.
TEST_F(JsonContract, EveryRefusalIsOneObject)
{
    project("p.zav");
    file("short.zav", {0x01});
    file("app.bin", sample(100));
    std::vector<uint8_t> damaged = read("p.zav");
    damaged[damaged.size() - 20] ^= 0xFF;  // inside the footer: its byte sum no longer holds
    file("damaged.zav", damaged);
    burnix("--simulate simulator reset --writers 2");

    const struct {
        std::string arguments;
        int status;
        std::string file;  // the file the refusal names, "" none
    } cases[] = {
        {"zav info missing.zav", 66, "missing.zav"},
        {"zav info short.zav", 15, "short.zav"},
        {"zav info damaged.zav", 15, "damaged.zav"},
        {"zav extract damaged.zav out.bin", 15, "damaged.zav"},
        {"--simulate program damaged.zav", 15, "damaged.zav"},
        {"--simulate verify short.zav", 15, "short.zav"},
        {"--simulate auto damaged.zav", 15, "damaged.zav"},
        {"--simulate offline download damaged.zav", 15, "damaged.zav"},
        {"--simulate gang program damaged.zav", 15, "damaged.zav"},
        {"--simulate gang program app.bin --writers NOPE", 5, ""},
        {"--simulate gang program app.bin --writers ''", 5, ""},
        {"--simulate simulator show --writer NOPE", 5, ""},
        {"--simulate simulator press --writer NOPE", 5, ""},
        {"convert --part TK99-Z9 app.bin out.bin", 64, ""},
        {"parts --part TK99", 64, ""},
        {"zav save missing/p.zav --image app.bin", 73, "missing/p.zav"},
        {"zav save '' --image app.bin", 73, "\"\""},
        {"--simulate program", 64, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        const nlohmann::json object = objectOf("--json " + c.arguments, c.status);
        EXPECT_NE(object.value("result", 101), 101) << object;
        if (!c.file.empty()) {
            EXPECT_EQ(object.value("file", ""), c.file) << object;
            EXPECT_EQ(object.value("message", "").find(c.file), std::string::npos) << "the file stands alone";
        }
    }
    // Output that cannot be made is "cannot be created" (114) whatever the command.
    EXPECT_EQ(objectOf("--json zav save missing/p.zav --image app.bin", 73)["result"], 114);
    // Text keeps the file in front of the words.
    EXPECT_NE(burnix("--simulate program damaged.zav").err.find("damaged.zav: ZAV file checksum error"),
              std::string::npos);
}

TEST_F(JsonContract, ARefusedProjectNamesItsOwnPartOnlyOnceItsFooterSaidIt)
{
    project("customer.zav", "TK10-B4");
    // The footer names its part, then a customer ID no project has (the option block's byte 164,
    // the block after the header, N1, the code file name and 16 bytes more).
    patchFooter("customer.zav", [](std::vector<uint8_t>& bytes, size_t footer) {
        bytes[footer + 33 + bytes[footer + 16] + 164] = 0x77;
    });
    std::vector<uint8_t> bytes = read("customer.zav");
    bytes[bytes.size() - 20] ^= 0xFF;  // the footer's byte sum no longer holds: nothing of it is taken
    file("footer.zav", bytes);

    nlohmann::json object = objectOf("--json --simulate program customer.zav", 19);
    EXPECT_EQ(object.value("part", ""), "TK10-B4") << object;
    EXPECT_EQ(object.value("file", ""), "customer.zav") << object;
    object = objectOf("--json --simulate program footer.zav", 15);
    EXPECT_FALSE(object.contains("part")) << "no part is known: " << object;
    object = objectOf("--json --simulate --part TK60-A1 program footer.zav", 15);
    EXPECT_EQ(object.value("part", ""), "TK60-A1") << object;
}

TEST_F(JsonContract, ObjectsCarryTheirOwnFields)
{
    // --version: the versions, as one object.
    const nlohmann::json version = objectOf("--version --json", 0);
    EXPECT_FALSE(version.value("program", "").empty()) << version;
    EXPECT_FALSE(version.value("engine", "").empty()) << version;

    // parts: each entry names its part as "part".
    const nlohmann::json parts = objectOf("--json parts", 0);
    ASSERT_TRUE(parts["parts"].is_array());
    EXPECT_EQ(parts["parts"][0].value("part", ""), "TK10-B1");
    EXPECT_FALSE(parts["parts"][0].contains("partName"));

    // gang: one object, its units in the order the writers were named, and the count that passed.
    file("app.bin", sample(100));
    burnix("--simulate simulator reset --writers 3");
    const nlohmann::json gang = objectOf("--json --simulate gang program app.bin --writers SIM0003,SIM0001", 0);
    EXPECT_EQ(gang.value("passed", -1), 2);
    EXPECT_EQ(gang.value("total", -1), 2);
    ASSERT_EQ(gang["units"].size(), 2u);
    EXPECT_EQ(gang["units"][0]["writer"], "SIM0003");
    EXPECT_EQ(gang["units"][1]["writer"], "SIM0001");

    // zav save: the footer's format and engine version as written, the same zav info reads.
    const nlohmann::json saved = objectOf("--json zav save p.zav --image app.bin", 0);
    const nlohmann::json info = objectOf("--json zav info p.zav", 0);
    EXPECT_NE(saved.value("zavFormat", 0), 0);
    EXPECT_NE(saved.value("zavEngineVersion", 0), 0);
    EXPECT_EQ(saved["zavFormat"], info["zavFormat"]);
    EXPECT_EQ(saved["zavEngineVersion"], info["zavEngineVersion"]);
}

TEST_F(JsonContract, ProjectNamesAndTimesAreSaidAsTheFileHoldsThem)
{
    // A code file name in GBK (公司.bin), read where the code page knows nothing beyond ASCII.
    file("公司.bin", sample(100));
    ASSERT_EQ(burnix("-c 'BURNIX_CODEPAGE=GBK exec \"$0\" zav save p.zav --image 公司.bin'", true).status, 0);
    nlohmann::json info =
        objectOf("-c 'LC_ALL=C BURNIX_CODEPAGE= exec \"$0\" --json zav info p.zav'", 0, /*throughShell=*/true);
    EXPECT_EQ(info.value("codeFileName", ""), "\\xB9\\xAB\\xCB\\xBE.bin");
    info = objectOf("-c 'BURNIX_CODEPAGE=GBK exec \"$0\" --json zav info p.zav'", 0, true);
    EXPECT_EQ(info.value("codeFileName", ""), "公司.bin");

    // A save time of 30 February: no time, its bytes as they are.
    patchFooter("p.zav", [](std::vector<uint8_t>& bytes, size_t) {
        bytes[bytes.size() - 14] = 2;  // the month, after the year 15 bytes from the end
        bytes[bytes.size() - 13] = 30;
    });
    info = objectOf("--json zav info p.zav", 0);
    EXPECT_TRUE(info["saveTime"].is_null()) << info;
    EXPECT_EQ(info["saveTimeBytes"][1], 2);
    EXPECT_EQ(info["saveTimeBytes"][2], 30);

    // A name the code page cannot write fails with the reason.
    const nlohmann::json refused =
        objectOf("-c 'BURNIX_CODEPAGE=ASCII exec \"$0\" --json zav save q.zav --image 公司.bin'", 2, true);
    EXPECT_NE(refused.value("detail", "").find("code page"), std::string::npos) << refused;
    EXPECT_FALSE(fs::exists(dir_ / "q.zav"));
}

}  // namespace
