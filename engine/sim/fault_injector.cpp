/*
 * Counts transfers, set-features, get-features and replies since the last set(), and compares each
 * count with the 1-based settings in Faults, where 0 matches nothing.
 */
#include "sim/fault_injector.h"

namespace burnix::sim {

void FaultInjector::set(const Faults& faults)
{
    faults_ = faults;
    // Counts start again from zero with every new fault set.
    transfers_ = setFeatures_ = getFeatures_ = replies_ = 0;
}

bool FaultInjector::countTransfer()
{
    ++transfers_;
    return vanished();
}

bool FaultInjector::vanished() const
{
    // With vanishAfterReports 3, transfers 1 to 3 pass and the fourth and every later one vanish.
    return faults_.vanishAfterReports != 0 && transfers_ > faults_.vanishAfterReports;
}

bool FaultInjector::failSetFeature() { return ++setFeatures_ == faults_.failSetFeatureAt; }

FaultInjector::GetFault FaultInjector::getFeatureFault()
{
    ++getFeatures_;
    if (getFeatures_ == faults_.failGetFeatureAt) return GetFault::Fail;
    // Fail is checked first, so when both faults name the same get-feature, it fails rather than
    // coming back short.
    if (getFeatures_ == faults_.shortGetFeatureAt) return GetFault::Short;
    return GetFault::None;
}

std::optional<OutgoingReply> FaultInjector::shape(OutgoingReply reply)
{
    ++replies_;
    if (faults_.dropAllReplies || replies_ == faults_.dropReplyAt) return std::nullopt;
    // Bitwise inversion always changes the tag, for example 0x12 becomes 0xED.
    if (replies_ == faults_.wrongTagAt) reply.tag = static_cast<uint8_t>(~reply.tag);
    if (faults_.forceStatus && faults_.forceStatus->first == reply.command) reply.status = faults_.forceStatus->second;
    return reply;
}

void FaultInjector::corruptRead(FeatureBlock& block) const
{
    if (!faults_.corruptReadAt || !block.flashOffset) return;
    const uint32_t at = *faults_.corruptReadAt;
    // The first check keeps the unsigned subtraction from wrapping. For example, a block at offset
    // 0x1000 with the fault at 0x1004 inverts bytes[4].
    if (at >= *block.flashOffset && at - *block.flashOffset < block.bytes.size())
        block.bytes[at - *block.flashOffset] ^= 0xFF;
}

}  // namespace burnix::sim
