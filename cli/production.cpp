/*
 * Sets up the production side of a command: where serial fields go and where their numbers come
 * from, where unit records are written, and how a unit's serial shows in text and JSON.
 * openSerialPlan validates the serial options and opens a number source; checkSerialPlace then
 * turns its address into an offset in the known part's flash and checks bounds and overlap.
 * openRecordTarget picks a store or record file from flags or environment and drains the spool
 * into it first; keepCommandRecord writes a non-unit command's record through the session's sink
 * and spool. Refusals go through Output and return their exit status, 0 meaning go on.
 */
#include "cli/production.h"

#include "catalogue/option_words.h"
#include "cli/arguments.h"
#include "common/flash_address.h"
#include "store/record_file.h"
#include "store/serial_counter.h"
#include "store/serial_field.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sys/stat.h>

namespace burnix::cli {

int checkSerialPlace(SerialPlan& plan, const BodyInfo& part, const NamedBytes& named, Output& out)
{
    // The address as given (offset or flash address) becomes the offset in this part's flash.
    char text[16];
    // plan.address is both input and output: printed back as hex so flashOffsetOption rereads it
    // as the user gave it, then overwritten with the offset.
    std::snprintf(text, sizeof text, "0x%X", plan.address);
    const std::string given = text;
    if (const std::string error = flashOffsetOption("--serial-address", given, part, plan.address); !error.empty())
        return out.refuse(kExitUsage, error);
    // Summed in 64 bits so an address near 0xFFFFFFFF cannot wrap past the size check.
    if (uint64_t(plan.address) + kSerialFieldSize > part.flashSize)
        return out.refuse(kExitUsage, "--serial-address " + given + ": the 16-byte field (" +
                                          flashRangeText(plan.address, kSerialFieldSize) + ") must lie in the " +
                                          part.partName + "'s flash (" + flashRangeText(0, part.flashSize) + ")");
    return checkSerialOverlap(plan.address, named, plan.overwritesImage, "--serial-address", out);
}

int checkSerialOverlap(uint32_t address, const NamedBytes& named, bool overwrite, const std::string& option,
                       Output& out)
{
    // Returns 0 when overwriting is allowed or the 16 bytes touch nothing the image names.
    if (overwrite || !named.overlaps(address, uint64_t{address} + kSerialFieldSize)) return 0;
    char given[16];
    std::snprintf(given, sizeof given, "%X", address);
    return out.refuse(kExitUsage,
                      option + " " + given + ": the serial field (" + flashRangeText(address, kSerialFieldSize) +
                          ") would replace bytes of the image",
                      "choose an address the image leaves free, or give --serial-overwrite to replace them");
}

NamedBytes namedBytesOf(const Job& job)
{
    // An empty set means the job names no ranges, so its whole code length counts as named.
    return job.named.empty() ? NamedBytes::whole(job.record->codeLength) : job.named;
}

namespace {

// Whether the unit's serial field reached its chip (true), may have (a quarantined number) or never
// did (nothing).
std::optional<bool> serialInChip(const UnitOutcome& unit)
{
    if (!unit.serialNumber) return std::nullopt;
    // A passed unit or a committed number counts as written; a quarantined one as maybe; any other
    // fate as never.
    if (unit.passed() || unit.serialFate == SerialFate::Commit) return true;
    if (unit.serialFate == SerialFate::Quarantine) return false;
    return std::nullopt;
}

}  // namespace

std::string serialNote(const UnitOutcome& unit)
{
    const auto inChip = serialInChip(unit);
    if (!inChip) return {};
    // Example: a quarantined unit gives "serial LOT7- 0x00000002 quarantined"; a never-written one
    // gives "".
    return "serial " + unit.serialText + (*inChip ? "" : " quarantined");
}

void addSerialFields(nlohmann::json& fields, const UnitOutcome& unit)
{
    const auto inChip = serialInChip(unit);
    if (!inChip) return;
    fields["serialNumber"] = *unit.serialNumber;
    fields["serial"] = jsonSafe(unit.serialText);
    if (!*inChip) fields["serialQuarantined"] = true;
}

std::optional<SerialPlan> openSerialPlan(const SerialOptions& options, ProductionStore* store, const std::string& lot,
                                         Output& out, int& status)
{
    // Cleared first, so nullopt with status 0 means no serial options and nullopt with a nonzero
    // status a refusal already reported.
    status = 0;
    if (!options.given()) return std::nullopt;
    // With a store open the lot names the numbers, so a counter file is refused and a lot required
    // before the address is checked.
    if (store && options.counter) {
        status = out.refuse(kExitUsage, "--serial-counter beside --record: the production store hands out the numbers",
                            "leave out --serial-counter; --lot names the lot the numbers belong to");
        return std::nullopt;
    }
    if (store && lot.empty()) {
        status = out.refuse(kExitUsage, "serial numbers from a production store need --lot NAME");
        return std::nullopt;
    }
    // Without a store both an address and a counter file are needed; with one, only the address.
    if (!options.address || (!store && !options.counter)) {
        status = out.refuse(kExitUsage,
                            "serial numbers need --serial-address and --serial-counter (or --record "
                            "with --lot)",
                            "--serial-string is optional (up to 12 bytes before the number)");
        return std::nullopt;
    }
    uint64_t address = 0;
    if (const std::string error = hexOption("--serial-address", *options.address, 0xFFFFFFFF, address);
        !error.empty()) {
        status = out.refuse(kExitUsage, error);
        return std::nullopt;
    }
    SerialPlan plan;
    plan.address = static_cast<uint32_t>(address);  // as given: the part's flash tells the offset
    plan.text = options.text.value_or("");
    plan.overwritesImage = options.overwrite;
    std::string error;
    // Composing a field with number 0 only tests that the string fits; its result is not kept.
    if (!composeSerialField(plan.text, 0, &error)) {
        status = out.refuse(kExitUsage, "--serial-string " + plan.text + ": " + error);
        return std::nullopt;
    }
    try {
        plan.source = store ? store->serials(lot, 1) : std::make_unique<SerialCounter>(*options.counter, 1);
    } catch (const StoreError& e) {
        // A StoreError from either source is refused here as bad input (65).
        status = out.refuse(kExitBadInput, e.what(), "the counter file is never started over; mend or replace it");
        return std::nullopt;
    }
    return plan;
}

RecordTarget openRecordTarget(const GlobalOptions& options, Output& out, int& status)
{
    status = 0;
    RecordTarget target;
    // A flag overrides both variables; only two flags, or two variables, name two places.
    const bool flagGiven = options.record || options.log;
    // A given flag wins; an environment variable is read only when neither --record nor --log is
    // given, so --log FILE ignores BURNIX_RECORD.
    const auto chosen = [flagGiven](const std::optional<std::string>& given, const char* variable) {
        if (given) return *given;
        const char* fromEnvironment = flagGiven ? nullptr : std::getenv(variable);
        return std::string(fromEnvironment ? fromEnvironment : "");
    };
    const std::string url = chosen(options.record, "BURNIX_RECORD");
    const std::string file = chosen(options.log, "BURNIX_LOG");
    if (!url.empty() && !file.empty()) {
        // True only when both flags were given; otherwise both values came from the environment,
        // and the message names the variables.
        const bool flags = options.record && options.log;
        status =
            out.refuse(kExitUsage,
                       "a production record goes to one place: " + std::string(flags ? "--record " : "BURNIX_RECORD=") +
                           withoutPassword(url) + (flags ? " or --log " : " or BURNIX_LOG=") + file,
                       flags ? "jsonl:" + file + " as --record keeps the same file"
                             : "give --record or --log to choose, or unset one of them");
        return target;
    }
    try {
        // Both branches cannot run, as two places were refused above; filePath keeps the file
        // behind the target for checkRecordPath, and the spool is tied to that target.
        if (!url.empty()) {
            target.store = openProductionStore(url, StoreAccess::Write);
            target.filePath = storeFilePath(url);
            target.spool = std::make_unique<RecordSpool>(RecordSpool::forStore(url));
        }
        if (!file.empty()) {
            target.file = std::make_unique<RecordFile>(file);
            target.filePath = file;
            target.spool = std::make_unique<RecordSpool>(RecordSpool::forFile(file));
        }
    } catch (const std::invalid_argument& e) {
        // invalid_argument marks a URL the store cannot open, a usage error (64); the password is
        // stripped from the message.
        status =
            out.refuse(kExitUsage, withoutPasswordIn(e.what(), url), "use jsonl:PATH, sqlite:PATH or postgresql://...");
        return target;
    } catch (const StoreError& e) {
        // The database client's messages may quote the URL as given, password and all.
        status = out.refuse(kExitCantCreate, withoutPasswordIn(e.what(), url),
                            "no unit is programmed without its production record");
        return target;
    }
    // Records that waited for this store go in before any new one.
    if (target.spool && target.sink()) {
        // Spool failures are reported but not fatal: the target stays open and status stays 0.
        try {
            const size_t waiting = target.spool->waiting();
            const size_t written = target.spool->flush(*target.sink());
            // The counts appear only in text runs.
            if (written > 0 && !out.json())
                std::fprintf(stderr, "burnix: %zu spooled production records written to %s\n", written,
                             target.spool->target().c_str());
            if (written < waiting && !out.json())
                std::fprintf(stderr, "burnix: %zu production records still wait in %s\n", waiting - written,
                             target.spool->path().c_str());
        } catch (const StoreError& e) {
            std::fprintf(stderr, "burnix: %s\n", e.what());
        }
    }
    return target;
}

std::string keepCommandRecord(Session& session, const CommandRecord& command)
{
    // No sink means records are not kept, which is no failure: "" is returned.
    if (!session.recordSink()) return {};
    UnitReport report;
    report.programVersion = "burnix " BURNIX_VERSION;
    report.command = command.command;
    report.lot = session.lot();
    report.image = command.image;
    report.imageFile = command.imageFile;
    report.optionWords = optionWordsFor(command.job->bodyIndex, command.job->optionFlags);
    // A non-empty zavPath marks a job loaded from a project, whose checksum is recorded.
    if (command.job->zavPath[0]) report.projectChecksum = command.job->codeChecksum;
    report.result = command.result;
    // Example: a failing dump with no detail records "dump: " followed by the result's English
    // text.
    if (command.result != BURNIX_PASS)
        report.detail = command.command + ": " +
                        (command.detail.empty() ? resultText(command.result, Language::English) : command.detail);
    report.elapsed = command.elapsed;
    report.writer = session.lastWriter();
    UnitPlan plan;
    plan.sink = session.recordSink();
    plan.spool = session.recordSpool();
    return burnix::keepCommandRecord(plan, productionRecord(session.part(), report));
}

int checkRecordPath(Output& out, const std::string& recordFile, const std::vector<std::string>& files)
{
    if (recordFile.empty()) return 0;
    // The record is compared by device and inode when both files exist, so hard links and other
    // spellings match; otherwise by weakly canonical paths, which cover files not yet created.
    // error is shared, so after any canonicalization fails every later path comparison comes out
    // false.
    struct stat record {};
    const bool recordExists = ::stat(recordFile.c_str(), &record) == 0;
    std::error_code error;
    const auto recordPath = std::filesystem::weakly_canonical(recordFile, error);
    for (const std::string& file : files) {
        // Empty names, such as an absent output, are skipped.
        if (file.empty()) continue;
        struct stat other {};
        bool same = false;
        if (recordExists && ::stat(file.c_str(), &other) == 0)
            same = other.st_dev == record.st_dev && other.st_ino == record.st_ino;
        else
            same = !error && std::filesystem::weakly_canonical(file, error) == recordPath;
        if (same)
            return out.refuse(kExitCantCreate, "the production record " + recordFile + " is also " + file,
                              "the record goes to a file of its own, never over an input or an output");
    }
    return 0;
}

}  // namespace burnix::cli
