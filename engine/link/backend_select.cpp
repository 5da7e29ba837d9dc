// Which HID backend the link uses: one a test installed, else the environment's choice.
#include "link/hid_backend.h"

#include "link/hidapi_backend.h"
#include "link/protocol.h"
#include "sim/simulator_rack.h"

#include <atomic>
#include <cstdlib>
#include <string>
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

std::string_view writerChoice()
{
    const char* choice = std::getenv("BURNIX_WRITER");
    return choice ? choice : "";
}

bool isUsb(std::string_view writer) { return writer.empty() || writer == "usb"; }

HidBackend& environmentBackend()
{
    const std::string_view writer = writerChoice();
    if (writer == "simulator") {
        static std::unique_ptr<sim::SimulatorRack> rack = sim::SimulatorRack::persistent(sim::defaultStateDir());
        return *rack;
    }
    if (!isUsb(writer)) {  // "none", or a value nobody knows: no writer rather than a guess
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

std::string backendProblem()
{
    if (installed.load()) return {};
    const std::string_view writer = writerChoice();
    if (writer == "none") return "BURNIX_WRITER=none: no writer is used";
    if (isUsb(writer) || writer == "simulator") return protocol::vendorIdProblem();
    return "BURNIX_WRITER=" + std::string(writer) +
           " is not known: use simulator, none, or usb (the same as leaving it unset)";
}

}  // namespace burnix
