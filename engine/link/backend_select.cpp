// Which HID backend the link uses: one a test installed, else the environment's choice.
#include "link/hid_backend.h"

#include "link/hidapi_backend.h"
#include "sim/simulator.h"

#include <atomic>
#include <cstdlib>
#include <string_view>

namespace burnix {
namespace {

std::atomic<HidBackend*> installed{nullptr};

// A backend with no devices at all (BURNIX_WRITER=none), so tests never touch real hardware.
class NoDevices final : public HidBackend {
public:
    std::vector<std::string> enumerate() override { return {}; }
    std::unique_ptr<HidDevice> open(const std::string&) override { return nullptr; }
};

HidBackend& environmentBackend()
{
    const char* choice = std::getenv("BURNIX_WRITER");
    const std::string_view writer = choice ? choice : "";
    if (writer == "simulator") {
        static std::unique_ptr<sim::Simulator> simulator = sim::Simulator::persistent(sim::defaultStateDir());
        return *simulator;
    }
    if (writer == "none") {
        static NoDevices none;
        return none;
    }
    return hidapiBackend();
}

}  // namespace

HidBackend& activeBackend()
{
    if (HidBackend* backend = installed.load()) return *backend;
    return environmentBackend();
}

void setBackend(HidBackend* backend) { installed.store(backend); }

}  // namespace burnix
