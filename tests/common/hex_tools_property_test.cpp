// Random images written as Intel HEX by the GNU and SRecord tools, read back by our reader: every
// byte must come back where it was, whatever record size, address base or record kinds they chose.
#include "common/intel_hex.h"

#include <gtest/gtest.h>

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

bool haveTool(const char* name) { return std::system((std::string("command -v ") + name + " >/dev/null 2>&1").c_str()) == 0; }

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

    std::vector<uint8_t> randomImage(size_t size)
    {
        std::vector<uint8_t> image(size);
        for (uint8_t& b : image) b = static_cast<uint8_t>(random_());
        std::ofstream(dir_ / "image.bin", std::ios::binary)
            .write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(size));
        return image;
    }

    void run(const std::string& command) { ASSERT_EQ(std::system(command.c_str()), 0) << command; }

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

}  // namespace
}  // namespace burnix
