/*
 * Runs one production unit and settles what it leaves behind. runUnit copies the image and, when
 * the plan hands out numbers and some step writes the image, reserves a number and lays its field
 * into the copy. It then calls each step's export through the UnitObserver until one does not pass
 * or a stop is seen. Afterwards it derives the number's fate, fills the unnamed bytes to get what
 * the record describes, and gives a Settler to the observer's storeWork. The Settler writes the
 * record and settles the number in the order the fate needs, turning a store failure into
 * kResultRecordFailed and spooling the record.
 */
#include "production/unit_runner.h"

#include "common/byte_sum.h"
#include "production/record_spool.h"
#include "store/serial_field.h"

#include <algorithm>

namespace burnix {
namespace {

using Clock = std::chrono::steady_clock;

// Settles the number and the record of a unit whose chain has ended (see unit_runner.h).
class Settler {
public:
    // Holds references to the plan and the outcome, so it must finish before runUnit's frame ends.
    Settler(const UnitPlan& plan, UnitOutcome& out, std::span<const uint8_t> release, std::span<const uint8_t> sent,
            std::optional<SerialTicket> ticket, bool mayBeInFlash)
        : plan_(plan),
          out_(out),
          release_(release),
          sent_(sent),
          ticket_(std::move(ticket)),
          mayBeInFlash_(mayBeInFlash)
    {
    }

    void settle(SerialFate fate)
    {
        // The combined path is tried only with a ticket, a source and a sink. If settleWithRecord
        // returns false, control falls through to the separate path below.
        SerialSource* source = plan_.serials ? plan_.serials->source.get() : nullptr;
        if (ticket_ && source && plan_.sink) {
            // One transaction for the number and the record, where the store can.
            out_.record = record();
            try {
                if (source->settleWithRecord(*plan_.sink, out_.record, *ticket_, fate)) {
                    out_.serialFate = fate;
                    out_.recorded = true;
                    return;
                }
            } catch (const StoreError& e) {
                fail(std::string("production record not written: ") + e.what());
                // The combined call failed, and fail has already set kResultRecordFailed. A commit
                // therefore becomes a quarantine here, and the failure does not count twice.
                settleNumber(*source, doubtfulFate(fate), false);
                spool();
                return;
            }
        }
        // Apart: a number that stays in a chip is settled before the record, a released one after.
        const bool numberFirst = ticket_ && source && fate != SerialFate::Release;
        // If a commit or quarantine cannot be stored, fail marks the unit, and a quarantine that
        // does not count against the unit is tried instead.
        if (numberFirst && !settleNumber(*source, fate, true)) settleNumber(*source, SerialFate::Quarantine, false);
        if (plan_.sink) {
            // The record is built only after the number step, so it carries any Record failed
            // result that step caused.
            out_.record = record();
            try {
                plan_.sink->append(out_.record);
                out_.recorded = true;
            } catch (const StoreError& e) {
                fail(std::string("production record not written: ") + e.what());
                spool();
            }
        }
        // A released number goes last. If the record failed, doubtfulFate may turn the release
        // into a quarantine.
        if (ticket_ && source && !numberFirst) settleNumber(*source, doubtfulFate(fate), true);
    }

private:
    // The fate of a number whose unit's record could not be settled: it may be in the chip.
    SerialFate doubtfulFate(SerialFate fate) const
    {
        // Any other result keeps the fate. With Record failed, a commit becomes Quarantine, and a
        // release stays Release only when no writing step ran.
        if (out_.result != kResultRecordFailed) return fate;
        return fate == SerialFate::Release && !mayBeInFlash_ ? SerialFate::Release : SerialFate::Quarantine;
    }

    // True when the number is settled; a failure is the unit's failure when `counts`.
    bool settleNumber(SerialSource& source, SerialFate fate, bool counts)
    {
        try {
            source.settle(*ticket_, fate);
            out_.serialFate = fate;
            return true;
        } catch (const StoreError& e) {
            // Left reserved: the store's lease (or the counter file, once this process has ended)
            // quarantines it.
            if (counts)
                fail("serial number " + out_.serialText + " not settled: " + e.what());
            else
                note(std::string("serial number ") + out_.serialText + " left to its lease: " + e.what());
            // The ticket stays set, so a later call may still try to settle the number.
            return false;
        }
    }

    void fail(const std::string& why)
    {
        note(why);
        // Only the first failure changes the result and the detail. For example, "program:
        // Checksum error" becomes "program: Checksum error; production record not written: …".
        // Later failures only add to recordProblem.
        if (out_.result == kResultRecordFailed) return;
        out_.detail = out_.detail.empty() ? why : out_.detail + "; " + why;
        out_.result = kResultRecordFailed;
    }
    void note(const std::string& why) { out_.recordProblem += (out_.recordProblem.empty() ? "" : "; ") + why; }

    void spool()
    {
        // Rebuilt so that the spooled copy shows the Record failed result. Without a spool,
        // out_.record still holds it, but spooled stays false.
        out_.record = record();
        if (!plan_.spool) return;
        try {
            plan_.spool->keep(out_.record);
            out_.spooled = true;
        } catch (const StoreError& e) {
            note(std::string("the record could not be spooled either: ") + e.what());
        }
    }

    // Reads out_ at call time, so each rebuild reflects the latest result and detail. The sent
    // bytes become the image, and the loaded image becomes the release image.
    ProductionRecord record() const
    {
        UnitReport unit;
        unit.programVersion = plan_.programVersion;
        unit.command = plan_.command;
        unit.lot = plan_.lot;
        unit.image = sent_;
        unit.releaseImage = release_;
        unit.imageFile = plan_.imageFile;
        unit.projectChecksum = plan_.projectChecksum;
        unit.optionWords = plan_.optionWords;
        unit.result = out_.result;
        unit.detail = out_.detail;
        unit.elapsed = out_.elapsed;
        unit.writer = out_.writer;
        unit.serialNumber = out_.serialNumber;
        unit.serialText = out_.serialText;
        return productionRecord(*plan_.part, unit);
    }

    const UnitPlan& plan_;
    UnitOutcome& out_;
    std::span<const uint8_t> release_;
    std::span<const uint8_t> sent_;
    std::optional<SerialTicket> ticket_;
    bool mayBeInFlash_;
};

}  // namespace

uint16_t callExport(uint16_t (*exported)(JobRecord*), JobRecord& record, std::span<const BurnixByteRange> named)
{
    // Empty ranges mean every byte, so the export is called directly.
    if (named.empty()) return exported(&record);
    return CallWithImageRanges(exported, &record, named.data(), static_cast<int32_t>(named.size()));
}

StepCall UnitObserver::call(const UnitStep& step, JobRecord& record, std::span<const BurnixByteRange> named)
{
    StepCall call;
    call.result = callExport(step.exported, record, named);
    // Detail and writer are read right after the call, before another call can replace them.
    call.detail = GetLastCallDetail();
    GetLastCallWriter(&call.writer);
    return call;
}

// A seriesBit of 1 means erased flash reads 0x00; any other value means 0xFF.
uint8_t erasedValue(const BodyInfo& part) { return part.seriesBit == 1 ? 0x00 : 0xFF; }

UnitOutcome runUnit(const UnitPlan& plan, std::span<const UnitStep* const> chain, JobRecord record,
                    std::span<const uint8_t> image, UnitObserver& observer, const std::atomic<bool>* stop)
{
    UnitOutcome out;
    const auto start = Clock::now();
    // The serial field goes into this copy, never into the caller's image.
    std::vector<uint8_t> unitImage(image.begin(), image.end());
    const bool writesImage = std::any_of(chain.begin(), chain.end(), [](const UnitStep* s) { return s->writesImage; });

    // The unit's number, laid into its copy of the image.
    NamedBytes unitNamed = plan.named.empty() ? NamedBytes::whole(image.size()) : plan.named;
    std::optional<SerialTicket> ticket;
    // A number is reserved only if some step in the chain writes the image.
    if (plan.serials && writesImage) {
        try {
            ticket = plan.serials->source->reserve();
            out.serialNumber = ticket->number;
            out.serialText = serialFieldText(plan.serials->text, ticket->number);
            std::string error;
            const auto field = composeSerialField(plan.serials->text, ticket->number, &error);
            if (!field || !placeSerialField(unitImage, plan.serials->address, *field, plan.part->flashSize,
                                            erasedValue(*plan.part), &error)) {
                // A field that cannot be composed or placed gives its number back at once. The
                // ticket is then dropped, so the Settler does not settle it again.
                plan.serials->source->settle(*ticket, SerialFate::Release);
                ticket.reset();
                throw StoreError("serial number " + out.serialText + " cannot be placed: " + error);
            }
            // The sum is done in 64 bits, so a field near the top of a 32-bit address does not
            // wrap.
            unitNamed.add(plan.serials->address, uint64_t{plan.serials->address} + field->size());
        } catch (const StoreError& e) {
            out.result = kResultRecordFailed;
            out.detail = out.recordProblem = e.what();
            out.serialNumber.reset();
            out.serialText.clear();
        }
    }

    // Fill no file gave is named to the engine, which leaves the flash under it alone.
    const std::vector<BurnixByteRange> named =
        image.empty() || unitNamed.covers(unitImage.size()) ? std::vector<BurnixByteRange>() : unitNamed.forEngine();

    // The chain, up to the first step that does not pass or a stop.
    bool mayBeInFlash = false;
    bool interrupted = false;
    // A result other than zero here means the reservation failed, so no step runs at all.
    if (out.result == 0) {
        out.result = BURNIX_PASS;
        const UnitStep* last = nullptr;
        for (const UnitStep* step : chain) {
            // The stop is checked before each step. Set before the first step, it gives
            // "interrupted before" that step's name.
            if (stop && stop->load()) {
                interrupted = true;
                out.detail = std::string("interrupted before ") + step->name;
                break;
            }
            if (step->sendsImage) {
                record.codeData = unitImage.data();
                record.codeLength = static_cast<uint32_t>(unitImage.size());
                record.imageAddress = 0;
            }
            // Set before the call, so a writing step that fails or is cut short still counts as
            // possibly having reached the flash.
            mayBeInFlash = mayBeInFlash || step->writesImage;
            observer.stepStarting(*step);
            const auto stepStart = Clock::now();
            const StepCall call = observer.call(
                *step, record,
                step->sendsImage ? std::span<const BurnixByteRange>(named) : std::span<const BurnixByteRange>());
            observer.stepEnded(*step, call, Clock::now() - stepStart);
            // An empty writer serial keeps the writer from an earlier step.
            if (call.writer.serial[0]) out.writer = call.writer;
            last = step;
            // An export that could not start counts as BURNIX_FAIL.
            const uint16_t code = call.result.value_or(BURNIX_FAIL);
            if (code != BURNIX_PASS) {
                out.result = code;
                out.failedStep = step;
                out.stepDetail = call.detail;
                out.detail = std::string(step->name) + ": " +
                             (call.detail.empty() ? resultText(code, Language::English) : call.detail);
                break;
            }
        }
        // A stop during the last step: the unit did not end as the operator let it.
        if (out.passed() && !interrupted && stop && stop->load()) {
            interrupted = true;
            out.detail = std::string("interrupted after ") + (last ? last->name : "the start");
        }
        if (interrupted) out.result = kResultInterrupted;
    }
    // Measured before any store work, so the recorded duration excludes settling.
    out.elapsed = Clock::now() - start;

    // A pass commits. An interrupted unit that reached a writing step quarantines. A failed or
    // early-interrupted unit releases, even after its program step failed.
    const SerialFate fate = out.passed()                  ? SerialFate::Commit
                            : interrupted && mayBeInFlash ? SerialFate::Quarantine
                                                          : SerialFate::Release;
    // For example, with seriesBit 1, every byte no file named becomes 0x00 in the bytes that are
    // hashed and summed.
    const std::vector<uint8_t> sentBytes =
        image.empty() ? std::vector<uint8_t>() : unitNamed.fillUnnamed(unitImage, erasedValue(*plan.part));
    const std::span<const uint8_t> sent(sentBytes);
    out.sentLength = static_cast<uint32_t>(sent.size());
    out.sentChecksum = byteSum(sent);
    Settler settler(plan, out, image, sent, ticket, mayBeInFlash);
    // The default storeWork runs the work inline. An override must finish it before returning,
    // since settler and out live on this frame.
    observer.storeWork([&] { settler.settle(fate); });
    return out;
}

std::string keepCommandRecord(const UnitPlan& plan, ProductionRecord record)
{
    // With no sink, the result is an empty string, the same as success.
    if (!plan.sink) return {};
    try {
        plan.sink->append(record);
        return {};
    } catch (const StoreError& e) {
        std::string why = std::string("production record not written: ") + e.what();
        if (plan.spool) {
            try {
                plan.spool->keep(record);
            } catch (const StoreError& spoolError) {
                // Both reasons are joined. Without a spool, only the sink's error is returned.
                why += std::string("; the record could not be spooled either: ") + spoolError.what();
            }
        }
        return why;
    }
}

}  // namespace burnix
