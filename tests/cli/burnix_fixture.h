#pragma once
// Runs the burnix program as a user does: a separate process in a scratch folder of its own, over a
// simulated writer whose state carries from one run to the next.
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
    ~Burnix() override { fs::remove_all(dir_); }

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
