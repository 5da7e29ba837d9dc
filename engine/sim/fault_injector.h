#pragma once
// Counts transfers since the faults were set and decides which of them fail.
#include "sim/simulator.h"
#include "sim/writer_model.h"

#include <optional>

namespace burnix::sim {

class FaultInjector {
public:
    void set(const Faults& faults);  // restarts every counter

    // Counts one transfer of any kind; true once the writer has vanished.
    bool countTransfer();
    bool vanished() const;

    // Count one set-feature / get-feature and say whether it fails.
    bool failSetFeature();
    enum class GetFault { None, Fail, Short };
    GetFault getFeatureFault();

    // The reply as it leaves the writer: status forced, tag spoiled, or nullopt when it is dropped.
    std::optional<OutgoingReply> shape(OutgoingReply reply);
    // Inverts the corrupted flash byte if the block holds it.
    void corruptRead(FeatureBlock& block) const;

private:
    Faults faults_;
    uint32_t transfers_ = 0;
    uint32_t setFeatures_ = 0;
    uint32_t getFeatures_ = 0;
    uint32_t replies_ = 0;
};

}  // namespace burnix::sim
