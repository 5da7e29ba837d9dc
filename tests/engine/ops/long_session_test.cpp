// A long session on the simulated writer, as a desktop program or a burnix script keeps one: however
// many device calls it makes, the memory the engine and the writer hold stays where it was.
#include <burnix/engine.h>

#include "catalogue/body_table.h"
#include "platform/clock.h"
#include "sim/simulator.h"
#include "support/fake_hid.h"

#include <gtest/gtest.h>

#include <fstream>
#include <unistd.h>
#include <vector>

// AddressSanitizer keeps freed memory in quarantine: the resident size grows with every allocation
// whatever the program still holds, so there it says nothing.
#if defined(__SANITIZE_ADDRESS__)
#define BURNIX_UNDER_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BURNIX_UNDER_ADDRESS_SANITIZER 1
#endif
#endif

namespace burnix {
namespace {

// Resident bytes of this process.
long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return resident * sysconf(_SC_PAGESIZE);
}

TEST(LongSession, ResidentMemoryStaysFlatOverTwoHundredCalls)
{
    constexpr int kBodyIndex = 3;  // TK10-B4: 256 KiB of flash
    ScopedVirtualClock clock;
    sim::Simulator writer(sim::defaultState(kBodyIndex));
    testing_support::ScopedBackend backend(writer);

    std::vector<uint8_t> image(findBody(kBodyIndex)->flashSize);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 31 + i / 977);
    int16_t status = 0;
    JobRecord record{};
    record.bodyIndex = kBodyIndex;
    record.codeData = image.data();
    record.codeLength = static_cast<uint32_t>(image.size());
    record.statusWord = &status;

    const auto programAndVerify = [&](int pairs) {
        for (int i = 0; i < pairs; ++i) {
            ASSERT_EQ(Program(&record), BURNIX_PASS);
            ASSERT_EQ(Verify(&record), BURNIX_PASS);
        }
    };
    programAndVerify(5);  // warm-up: the allocator's pools and the writer's state are in place
    const long warm = residentBytes();
    programAndVerify(100);
    const long after = residentBytes();
    EXPECT_TRUE(writer.violations().empty());
#ifdef BURNIX_UNDER_ADDRESS_SANITIZER
    GTEST_SKIP() << "resident memory is not measured under AddressSanitizer";
#endif
    EXPECT_LE(after - warm, 2L << 20) << "resident " << warm / 1024 << " KiB after the warm-up, " << after / 1024
                                      << " KiB after 200 more calls";
}

}  // namespace
}  // namespace burnix
