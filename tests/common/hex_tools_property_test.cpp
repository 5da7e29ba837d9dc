// Random images written as Intel HEX and S-records by the GNU and SRecord tools, and linked into ELF files by
// the GNU linker, read back by our readers: every byte must come back where it was, whatever record size,
// address base, record kinds, ELF class or byte order they chose.
#include "common/code_reader.h"
#include "common/intel_hex.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

namespace burnix {
namespace {

namespace fs = std::filesystem;

bool haveTool(const char* name)
{
    return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0;
}

std::string slurp(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HexTools : public testing::Test {
protected:
    HexTools() : dir_(fs::temp_directory_path() / ("burnix-hex-tools-" + std::to_string(::getpid())))
    {
        fs::create_directories(dir_);
    }
    ~HexTools() override { fs::remove_all(dir_); }

    std::vector<uint8_t> randomImage(size_t size, const std::string& name = "image.bin")
    {
        std::vector<uint8_t> image(size);
        for (uint8_t& b : image) b = static_cast<uint8_t>(random_());
        std::ofstream(dir_ / name, std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
        return image;
    }

    void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

    // Reads `file` by its content and checks that it holds `image` at offset `at`, 0xFF before it.
    void expectImageAt(const fs::path& file, const CodeReadOptions& options, CodeFormat format,
                       const std::vector<uint8_t>& image, size_t at)
    {
        const CodeRead read = readCodeImageFile(file, options);
        ASSERT_EQ(read.status, CodeReadStatus::Ok) << describeCodeRead(read);
        EXPECT_EQ(read.format, format);
        ASSERT_EQ(read.image.size(), at + image.size());
        EXPECT_TRUE(std::all_of(read.image.begin(), read.image.begin() + static_cast<ptrdiff_t>(at),
                                [](uint8_t b) { return b == 0xFF; }));
        EXPECT_TRUE(std::equal(image.begin(), image.end(), read.image.begin() + static_cast<ptrdiff_t>(at)));
    }

    static std::string hex(uint64_t value)
    {
        char text[24];
        std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
        return text;
    }

    fs::path dir_;
    std::mt19937 random_{20261212};
};

TEST_F(HexTools, ObjcopyImagesAtTheFlashBaseFoldToOffsetZero)
{
    if (!haveTool("objcopy")) GTEST_SKIP() << "objcopy is not installed";
    for (size_t size : {1u, 15u, 16u, 4097u, 65535u, 65536u, 65537u, 200000u, 262144u}) {
        SCOPED_TRACE(size);
        const auto image = randomImage(size);
        run("objcopy -I binary -O ihex --change-addresses 0x08000000 " + (dir_ / "image.bin").string() + " " +
            (dir_ / "image.hex").string());
        EXPECT_EQ(ParseIntelHex(slurp(dir_ / "image.hex"), HexVariant::FoldFlashBase), image);
    }
}

TEST_F(HexTools, SrecCatRecordSizesAndAddressKindsReadExactly)
{
    if (!haveTool("srec_cat")) GTEST_SKIP() << "srec_cat is not installed";
    struct Variant {
        const char* format;  // srec_cat's output options
        uint32_t base;       // where the image lies
        HexVariant variant;
    };
    const Variant variants[] = {
        {"-Intel -Output_Block_Size=16", 0x08000000, HexVariant::FoldFlashBase},
        {"-Intel -Output_Block_Size=32", 0x00000000, HexVariant::Exact},
        {"-Intel -Output_Block_Size=255", 0x00003000, HexVariant::Exact},
        {"-Intel -Address_Length=3", 0x00020000, HexVariant::Exact},  // extended segment addresses
    };
    std::uniform_int_distribution<size_t> sizes(1, 150000);
    for (const Variant& v : variants) {
        for (int round = 0; round < 3; ++round) {
            const size_t size = sizes(random_);
            SCOPED_TRACE(std::string(v.format) + ", " + std::to_string(size) + " bytes");
            const auto image = randomImage(size);
            char offset[32];
            std::snprintf(offset, sizeof offset, "0x%X", v.base);
            run("srec_cat " + (dir_ / "image.bin").string() + " -Binary -offset " + offset + " -o " +
                (dir_ / "image.hex").string() + " " + v.format + " 2>/dev/null");
            const auto read = ParseIntelHex(slurp(dir_ / "image.hex"), v.variant);
            const uint32_t at = v.variant == HexVariant::FoldFlashBase ? v.base - 0x08000000 : v.base;
            ASSERT_EQ(read.size(), at + size);
            EXPECT_TRUE(std::equal(image.begin(), image.end(), read.begin() + at));
        }
    }
}

// S-records from objcopy (S1, S2 or S3 as the addresses need, or S3 throughout when forced; an end record) and
// from srec_cat (its header and record count, S5 or S6 beyond 65535 records; an end record when it is given a
// start address, and a file without one is refused as cut short), any record size.
TEST_F(HexTools, SRecordsOfBothToolsReadBackExactly)
{
    struct Variant {
        bool objcopy;         // else srec_cat
        const char* options;  // the tool's output options
        uint32_t base;        // where the image lies
        bool fold;
        size_t largest;
    };
    const Variant variants[] = {
        {true, "--srec-len=16", 0x08000000, true, 150000},
        {true, "--srec-len=32", 0x00000000, false, 150000},
        {true, "--srec-len=64 --srec-forceS3", 0x00001000, false, 150000},
        {true, "", 0x0000FF00, false, 150000},  // S1 records, then S2 above 64 KiB
        {false, "-Motorola -Address_Length=2 -Output_Block_Size=16", 0x00000000, false, 0xFFFF},
        {false, "-Motorola -Address_Length=3 -Output_Block_Size=32", 0x00020000, false, 150000},
        {false, "-Motorola -Address_Length=4 -Output_Block_Size=250", 0x08000000, true, 150000},
        {false, "-Motorola -Address_Length=4 -Output_Block_Size=1", 0x08000400, true, 70000},  // S6
    };
    if (!haveTool("objcopy") || !haveTool("srec_cat")) GTEST_SKIP() << "objcopy or srec_cat is not installed";
    const std::string in = (dir_ / "image.bin").string(), out = (dir_ / "image.srec").string();
    for (const Variant& v : variants) {
        std::uniform_int_distribution<size_t> sizes(1, v.largest);
        for (size_t size : {size_t{1}, sizes(random_), v.largest}) {
            SCOPED_TRACE(std::string(v.options) + ", " + std::to_string(size) + " bytes at " + hex(v.base));
            const auto image = randomImage(size);
            run(v.objcopy ? "objcopy -I binary -O srec --change-addresses " + hex(v.base) + " " + v.options + " " + in +
                                " " + out
                          : "srec_cat " + in + " -Binary -offset " + hex(v.base) + " -execution-start-address " +
                                hex(v.base) + " -o " + out + " " + v.options + " 2>/dev/null");
            CodeReadOptions options;
            options.foldFlashBase = v.fold;
            expectImageAt(out, options, CodeFormat::SRecord, image, v.fold ? v.base - 0x08000000 : v.base);
        }
    }
}

// ELF files as a linker lays them out for a Cortex-M part: code at the flash base, initialised data that runs
// in RAM but is loaded behind the code, a zero-filled area that takes no file bytes. The host linker writes
// them for its own machine: as they stand they are refused as foreign; a 32-bit little-endian one relabelled
// as ARM reads back exactly.
TEST_F(HexTools, LinkedElfSegmentsReadBackExactly)
{
    if (!haveTool("ld")) GTEST_SKIP() << "ld is not installed";
    struct Variant {
        const char* emulation;
        const char* format;
        uint32_t base;
        bool fold;
    };
    const Variant variants[] = {
        {"elf_x86_64", "elf64-x86-64", 0x08000000, true}, {"elf_i386", "elf32-i386", 0x08000000, true},
        {"elf_i386", "elf32-i386", 0x00000000, false},    {"elf_i386", "elf32-big", 0x00000000, false},
        {"elf_x86_64", "elf64-big", 0x00004000, false},
    };
    std::uniform_int_distribution<size_t> sizes(1, 100000);
    for (const Variant& v : variants) {
        const size_t codeSize = sizes(random_), dataSize = sizes(random_) / 4 + 1, gap = random_() % 64;
        SCOPED_TRACE(std::string(v.format) + ", " + std::to_string(codeSize) + " + " + std::to_string(dataSize) +
                     " bytes");
        const auto code = randomImage(codeSize, "code.bin");
        const auto data = randomImage(dataSize, "data.bin");
        const uint64_t dataAt = v.base + codeSize + gap;
        std::ofstream(dir_ / "flash.ld") << "SECTIONS {\n"
                                         << "  .text " << hex(v.base) << " : { code.o(.data) }\n"
                                         << "  .data 0x20000000 : AT(" << hex(dataAt) << ") { data.o(.data) }\n"
                                         << "  .bss (NOLOAD) : { . += 0x400; }\n"
                                         << "  /DISCARD/ : { *(*) }\n}\n";
        const std::string ld = "cd " + dir_.string() + " && ld -m " + v.emulation;
        run(ld + " -r -b binary code.bin -o code.o && " + ld + " -r -b binary data.bin -o data.o && " + ld +
            " -T flash.ld code.o data.o --oformat " + v.format + " -o image.elf");

        std::vector<uint8_t> both = code;
        both.resize(codeSize + gap, 0xFF);
        both.insert(both.end(), data.begin(), data.end());
        CodeReadOptions options;
        options.foldFlashBase = v.fold;
        const size_t at = v.fold ? v.base - 0x08000000 : v.base;
        options.flashSize = at + both.size();  // ends exactly at the end of the flash
        const CodeRead foreign = readCodeImageFile(dir_ / "image.elf", options);
        EXPECT_EQ(foreign.status, CodeReadStatus::Damaged);
        EXPECT_TRUE(foreign.detail.ends_with(", not a 32-bit little-endian ARM file")) << foreign.detail;
        if (std::string(v.format) != "elf32-i386") continue;
        std::string elf = slurp(dir_ / "image.elf");
        elf[18] = 40, elf[19] = 0;  // e_machine: EM_ARM
        std::ofstream(dir_ / "image.elf", std::ios::binary).write(elf.data(), static_cast<std::streamsize>(elf.size()));
        expectImageAt(dir_ / "image.elf", options, CodeFormat::Elf, both, at);
    }
}

}  // namespace
}  // namespace burnix
