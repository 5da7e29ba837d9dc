#pragma once
// Runs the burnix program as a user does: a separate process in a scratch folder of its own, over a
// simulated writer whose state carries from one run to the next. Whatever a run with --json prints
// is checked against the JSON schema of burnix's output once the test is over.
#include "../support/code_file_table.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using code_file_table::elfImage;

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

class Burnix : public testing::Test {
protected:
    Burnix()
    {
        dir_ = fs::temp_directory_path() / ("burnix-cli-" + std::to_string(::getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    ~Burnix() override
    {
        fs::remove_all(dir_);
        fs::remove(jsonOutputs());
    }

    // Every object the test's --json runs printed, each line of them, must be valid under the
    // schema: one python run over all of them.
    void TearDown() override
    {
        if (!fs::exists(jsonOutputs())) return;
        const std::string script =
            "import json, sys\n"
            "try:\n"
            "    import jsonschema\n"
            "except ImportError:\n"
            "    sys.exit(\"python3-jsonschema is missing (scripts/deps installs it)\")\n"
            "schema = json.load(open(sys.argv[1], encoding=\"utf-8\"))\n"
            "check = jsonschema.Draft202012Validator(schema)\n"
            "bad = 0\n"
            "for record in open(sys.argv[2], encoding=\"utf-8\"):\n"
            "    run = json.loads(record)\n"
            "    for line in run[\"out\"].splitlines():\n"
            "        try:\n"
            "            errors = [e.message + \" at \" + e.json_path for e in check.iter_errors(json.loads(line))]\n"
            "        except ValueError as e:\n"
            "            errors = [\"not JSON: \" + str(e)]\n"
            "        for error in errors:\n"
            "            bad += 1\n"
            "            print(\"burnix \" + run[\"arguments\"] + \"\\n  \" + line[:2000] + \"\\n  \" + error)\n"
            "sys.exit(1 if bad else 0)\n";
        FILE* pipe = ::popen(
            ("/usr/bin/python3 -c '" + script + "' '" BURNIX_JSON_SCHEMA "' '" + jsonOutputs().string() + "' 2>&1")
                .c_str(),
            "r");
        std::string said;
        std::array<char, 4096> chunk{};
        for (size_t got; (got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0;) said.append(chunk.data(), got);
        const int status = ::pclose(pipe);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "--json output against the schema:\n" << said;
    }

    // Keeps what a --json run printed for the schema check (also output a test collected itself).
    void keepJsonOutput(const std::string& arguments, const std::string& out)
    {
        std::ofstream(jsonOutputs(), std::ios::app) << nlohmann::json{{"arguments", arguments}, {"out", out}}.dump(
                                                           -1, ' ', false, nlohmann::json::error_handler_t::replace)
                                                    << "\n";
    }

    // Runs burnix with the arguments (a shell word list) and standard input from /dev/null. With
    // `throughShell` the arguments go to a bash whose $0 is the program, to set limits first.
    Result burnix(const std::string& arguments, bool throughShell = false, std::string simDir = {})
    {
        const fs::path err = dir_ / "stderr";
        if (simDir.empty()) simDir = (dir_ / "sim").string();
        const std::string program =
            throughShell ? "bash " + arguments + " '" BURNIX_CLI_PATH "'" : "'" BURNIX_CLI_PATH "' " + arguments;
        const std::string command = "cd '" + dir_.string() + "' && BURNIX_SIM_DIR='" + simDir + "' " + program +
                                    " </dev/null 2>'" + err.string() + "'";
        Result run;
        FILE* pipe = ::popen(command.c_str(), "r");
        std::array<char, 4096> chunk{};
        size_t got;
        while ((got = std::fread(chunk.data(), 1, chunk.size(), pipe)) > 0) run.out.append(chunk.data(), got);
        const int status = ::pclose(pipe);
        run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        std::ifstream errFile(err);
        run.err.assign(std::istreambuf_iterator<char>(errFile), {});
        if (arguments.find("--json") != std::string::npos) keepJsonOutput(arguments, run.out);
        return run;
    }

    fs::path file(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        return dir_ / name;
    }

    std::vector<uint8_t> read(const std::string& name)
    {
        std::ifstream in(dir_ / name, std::ios::binary);
        return {std::istreambuf_iterator<char>(in), {}};
    }

    fs::path dir_;

private:
    // Beside the scratch folder, so that nothing in it changes what a test finds there.
    fs::path jsonOutputs() const { return dir_.string() + ".json-outputs"; }
};

// Intel HEX of `bytes` at the flash base 0x08000000, 16 bytes a record.
inline std::string intelHex(const std::vector<uint8_t>& bytes)
{
    auto record = [](uint8_t type, uint16_t offset, const std::vector<uint8_t>& data) {
        std::ostringstream line;
        uint32_t sum = static_cast<uint32_t>(data.size()) + (offset >> 8) + (offset & 0xFF) + type;
        char text[16];
        std::snprintf(text, sizeof text, ":%02X%04X%02X", static_cast<unsigned>(data.size()), offset, type);
        line << text;
        for (uint8_t b : data) {
            std::snprintf(text, sizeof text, "%02X", b);
            line << text;
            sum += b;
        }
        std::snprintf(text, sizeof text, "%02X\n", (0x100 - (sum & 0xFF)) & 0xFF);
        line << text;
        return line.str();
    };
    std::string hex = record(4, 0, {0x08, 0x00});
    for (size_t at = 0; at < bytes.size(); at += 16)
        hex += record(0, static_cast<uint16_t>(at),
                      std::vector<uint8_t>(bytes.begin() + static_cast<long>(at),
                                           bytes.begin() + static_cast<long>(std::min(at + 16, bytes.size()))));
    return hex + ":00000001FF\n";
}

inline std::vector<uint8_t> sample(size_t length)
{
    std::vector<uint8_t> bytes(length);
    for (size_t i = 0; i < length; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
    return bytes;
}

// The one JSON object a --json run must print, or a test failure.
inline nlohmann::json onlyObject(const Result& run)
{
    const size_t lines = static_cast<size_t>(std::count(run.out.begin(), run.out.end(), '\n'));
    EXPECT_EQ(lines, 1u) << "exactly one object on standard output:\n" << run.out;
    const nlohmann::json json = nlohmann::json::parse(run.out, nullptr, false);
    EXPECT_TRUE(json.is_object()) << run.out;
    return json.is_object() ? json : nlohmann::json::object();
}

// The units of a gang run's object (null when the output is no such object).
inline nlohmann::json gangUnits(const std::string& out)
{
    const nlohmann::json run = nlohmann::json::parse(out, nullptr, false);
    return run.is_object() && run.contains("units") ? run["units"] : nlohmann::json();
}

// The 16-byte serial field a shown serial ("LOT7- 0x0000002A") stands for: the string padded with 0xFF
// to 12 bytes, then the number little-endian; empty when the text is not in that form.
inline std::vector<uint8_t> fieldShownAs(const std::string& shown)
{
    const size_t at = shown.rfind(" 0x");
    if (at == std::string::npos || at > 12 || shown.size() != at + 11) return {};
    std::vector<uint8_t> field(shown.begin(), shown.begin() + static_cast<long>(at));
    field.resize(12, 0xFF);
    const uint32_t number = static_cast<uint32_t>(std::stoul(shown.substr(at + 3), nullptr, 16));
    for (int i = 0; i < 4; ++i) field.push_back(static_cast<uint8_t>(number >> (8 * i)));
    return field;
}
