/*
 * Prepares the engine for one command. The Session constructor installs the Operator's callbacks
 * as the engine's host hooks, which the destructor removes, and picks the part from --part or the
 * default. Commands then take a Job filled with that part's defaults, may switch to a project's
 * part, and may set option flags by name. They run an engine export through call, which either
 * runs it on the calling thread or, for a progress bar, on a worker while the caller polls the
 * record's status word. callHere keeps the engine's detail text and writer from the last call for
 * failureDetail.
 */
#include "cli/session.h"

#include "catalogue/body_table.h"
#include "common/job_defaults.h"
#include "production/unit_runner.h"

#include <atomic>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace burnix::cli {
namespace {

std::string lower(std::string text)
{
    // The unsigned char cast keeps bytes above 127 inside tolower's valid domain.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// Draws "[#####.....]  45%" on standard error, in place, after `prefix` (the record head when standard
// output is the same terminal).
void drawProgress(const std::string& prefix, int percent)
{
    constexpr int width = 40;
    // For example, 45% fills 45 * 40 / 100 = 18 marks and leaves 22 dots.
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r%s[%s%s] %3d%%", prefix.c_str(), std::string(filled, '#').c_str(),
                 std::string(width - filled, '.').c_str(), percent);
    std::fflush(stderr);
}

void clearProgress(const std::string& prefix)
{
    // The 48 spaces cover the widest bar, "[" plus 40 marks, "] " and "100%", which is 47
    // characters. The prefix is then reprinted so the cursor sits just after the record head.
    std::fprintf(stderr, "\r%s%*s\r%s", prefix.c_str(), 48, "", prefix.c_str());
    std::fflush(stderr);
}

}  // namespace

std::optional<uint64_t> parseHex(const std::string& text, uint64_t maximum)
{
    std::string_view digits = text;
    // The prefix is dropped only when a digit follows it, so "0x" alone stays and fails on its
    // 'x'.
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const uint64_t digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        // With maximum 0xFF, value 0x0F and digit 0xF pass, since (255 - 15) / 16 = 15 is not
        // exceeded, giving 255. Any further digit then fails, because 255 is above 15.
        if (value > (maximum - digit) / 16) return std::nullopt;  // beyond the maximum (and never wrapping)
        value = value * 16 + digit;
    }
    return value;
}

std::string writerChoiceProblem()
{
    const char* choice = std::getenv("BURNIX_WRITER");
    const std::string writer = choice ? choice : "";
    // An unset or empty variable counts as no choice and returns an empty problem text.
    if (writer.empty() || writer == "usb" || writer == "simulator" || writer == "none") return {};
    return "BURNIX_WRITER=" + writer + " is not known: use simulator, none, or usb (the same as leaving it unset)";
}

int findPart(const BodyInfo* parts, int count, const std::string& name)
{
    // The match ignores case, the first matching entry wins, and -1 means the name is unknown.
    for (int i = 0; i < count; ++i)
        if (lower(parts[i].partName) == lower(name)) return i;
    return -1;
}

// The operator at the terminal: answers the engine's firmware-update questions.
struct Session::Operator {
    // Set from --yes or --no, so any question is answered without a prompt.
    std::optional<bool> presetAnswer;
    // Atomic because call's polling loop reads it on another thread while a question is open, and
    // skips drawing during that time.
    std::atomic<bool> asking{false};
    bool declinedUnasked = false;  // a question came with nobody to answer it
    std::optional<std::string> savePath;

    // The save dialog's answer: the path given on the command line, with the default extension
    // added to a name that has none.
    static int chooseSavePath(void* context, const char*, char* path, uint32_t capacity)
    {
        auto& self = *static_cast<Operator*>(context);
        // With no path from the command line, the dialog gets 0, which is no answer.
        if (!self.savePath) return 0;
        std::string chosen = *self.savePath;
        // For example, "lot7" becomes "lot7.zav", while "lot7.bin" is kept as given.
        if (std::filesystem::path(chosen).extension().empty()) chosen += ".zav";
        // One byte is kept for the terminator, and a path that does not fit is refused rather than
        // cut short.
        if (chosen.size() + 1 > capacity) return 0;
        std::copy(chosen.begin(), chosen.end(), path);
        path[chosen.size()] = '\0';
        return 1;
    }

    static int ask(void* context, const char* question)
    {
        auto& self = *static_cast<Operator*>(context);
        bool yes;
        if (self.presetAnswer) {
            yes = *self.presetAnswer;
        } else if (!isatty(STDIN_FILENO)) {
            std::fprintf(stderr,
                         "\nburnix: the writer asks: %s\n  Nobody at a terminal to answer, so No; rerun with --yes "
                         "to update the writer.\n",
                         question);
            self.declinedUnasked = true;
            return 0;
        } else {
            // The flag is held for the whole prompt so the progress bar does not draw over the
            // question.
            self.asking = true;
            std::fprintf(stderr, "\n%s [y/N] ", question);
            std::fflush(stderr);
            std::string answer;
            std::getline(std::cin, answer);
            self.asking = false;
            // Only an answer starting with y or Y means yes, and an empty line or end of input
            // means no.
            yes = !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y');
        }
        if (yes) std::fprintf(stderr, "\nburnix: updating the writer's firmware; keep it plugged in...\n");
        return yes ? 1 : 0;
    }

    static void showError(void*, const char* message) { std::fprintf(stderr, "\nburnix: %s\n", message); }
};

Session::Session(const GlobalOptions& options, Output& output)
    : options_(options), output_(output), operator_(std::make_unique<Operator>())
{
    // The variable is overwritten before the engine is set up, so --simulate takes priority over
    // any BURNIX_WRITER already set.
    if (options.simulate) setenv("BURNIX_WRITER", "simulator", 1);
    if (options.yes) operator_->presetAnswer = true;
    // This comes after --yes, so if both flags are given, No wins.
    if (options.no) operator_->presetAnswer = false;
    BurnixHostHooks hooks{};
    // The context is the Operator held by operator_, which lives until the destructor clears the
    // hooks.
    hooks.context = operator_.get();
    hooks.askYesNo = &Operator::ask;
    hooks.showError = &Operator::showError;
    hooks.chooseSavePath = &Operator::chooseSavePath;
    SetHostHooks(&hooks);

    partCount_ = GetBodyInfo(&parts_);
    const std::string name = options.part.value_or(kDefaultPart);
    bodyIndex_ = findPart(parts_, partCount_, name);
    // On an unknown part the refusal is already reported, bodyIndex_ stays negative and no part is
    // set on the output.
    if (bodyIndex_ < 0) {
        refuseUnknownPart(output_, name);
        return;
    }
    output_.setPart(part().partName);
}

bool knownPart(const std::string& name)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    return findPart(parts, count, name) >= 0;
}

int refuseUnknownPart(Output& out, const std::string& name)
{
    BodyInfo* parts = nullptr;
    const int count = GetBodyInfo(&parts);
    std::string known;
    // The names are joined with ", " in table order.
    for (int i = 0; i < count; ++i) known += std::string(i ? ", " : "") + parts[i].partName;
    return out.refuse(kExitUsage, "unknown part \"" + name + "\"", "known parts: " + known);
}

Session::~Session() { SetHostHooks(nullptr); }

void Session::setSavePath(std::optional<std::string> path) { operator_->savePath = std::move(path); }

int Session::usePart(int& bodyIndex, const std::string& project)
{
    // An index outside the part table is rejected with kExitBadInput and no message.
    if (bodyIndex < 0 || bodyIndex >= partCount_) return kExitBadInput;
    const BodyRecord* named = findBody(bodyIndex);
    const BodyRecord* chosen = findBody(bodyIndex_);
    // When --part names a part with the same productCode as the project's part, the --part choice
    // is kept, so the check below passes.
    if (options_.part && named && chosen && named->productCode == chosen->productCode) bodyIndex = bodyIndex_;
    // A mismatch is refused only when a project is named and --part was given, and otherwise the
    // project's part replaces the current one.
    if (!project.empty() && options_.part && bodyIndex != bodyIndex_)
        return output_.refuse(kExitUsage,
                              project + " is a project for the " + parts_[bodyIndex].partName + ", not the " +
                                  part().partName + " that --part names",
                              "a project brings its own part; leave --part out or give the project's part");
    bodyIndex_ = bodyIndex;
    output_.setPart(part().partName);
    return 0;
}

Job Session::newJob() const
{
    Job job;
    JobRecord& record = *job.record;
    record = JobRecord{};
    record.bodyIndex = bodyIndex_;
    setDefaultOptions(record, part());
    resetProductionSettings(record, part());
    // The record's status word points at the job's own status, which call resets and polls.
    record.statusWord = job.status.get();
    return job;
}

std::string Session::applyOptionAssignments(JobRecord& record, const std::vector<std::string>& assignments) const
{
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        // An assignment without '=' has an empty value, so it is rejected here as well.
        if (value != "0" && value != "1") return "--set " + assignment + ": expected NAME=0 or NAME=1";
        int slot = -1;
        // Slots named "NA" are unused and never match, and if two slots match, the later one wins.
        for (int i = 0; i < BURNIX_OPTION_SLOTS; ++i)
            if (std::string(part().optionItems[i].name) != "NA" && lower(part().optionItems[i].name) == lower(name))
                slot = i;
        if (slot < 0) {
            std::string known;
            for (const BodyOptionItem& item : part().optionItems)
                if (std::string(item.name) != "NA") known += std::string(known.empty() ? "" : ", ") + item.name;
            return std::string(part().partName) + " has no option \"" + name + "\" (its options: " + known + ")";
        }
        record.optionFlags[slot] = value == "1" ? 1 : 0;
    }
    return {};
}

uint16_t Session::call(uint16_t (*exported)(JobRecord*), Job& job, bool withProgress)
{
    return call(exported, *job.record, withProgress);
}

uint16_t Session::call(uint16_t (*exported)(JobRecord*), JobRecord& record, bool withProgress,
                       std::span<const BurnixByteRange> named)
{
    // The worker writes progress as 1 to 100 into this word, and the loop below waits for a value
    // above 100. That value is then returned as the call's code instead of callHere's own return.
    std::atomic_ref<int16_t> status(*record.statusWord);
    status.store(0);
    // A bar is drawn only for text output and only when standard error is a terminal.
    const bool bar = withProgress && !output_.json() && isatty(STDERR_FILENO);
    if (!bar) return callHere(exported, record, named);

    std::thread worker;
    try {
        // The lambda captures by reference, and the join below keeps the record, span and function
        // alive until the worker ends.
        worker = std::thread([&] { callHere(exported, record, named); });
    } catch (const std::system_error&) {
        return callHere(exported, record, named);  // no thread to spare: run it here, without a bar
    }
    const std::string prefix = isatty(STDOUT_FILENO) ? output_.openHead() : std::string();
    int shown = -1;
    // The word is polled every 20 ms and redrawn only when the percent changes and no question is
    // open.
    while (status.load() <= 100) {
        const int value = status.load();
        if (value > 0 && value != shown && !operator_->asking) {
            drawProgress(prefix, value);
            shown = value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    // Clearing happens only when a bar was drawn, so a fast call leaves the line untouched.
    if (shown >= 0) clearProgress(prefix);
    return static_cast<uint16_t>(status.load());
}

uint16_t Session::callHere(uint16_t (*exported)(JobRecord*), JobRecord& record, std::span<const BurnixByteRange> named)
{
    // The engine's choice of writer and its account of the call belong to the calling thread.
    SelectWriter(options_.writer.c_str());
    const uint16_t code = callExport(exported, record, named);
    // lastDetail_ and lastWriter_ are written on the worker thread, and they are read only after
    // call has joined it.
    lastDetail_ = GetLastCallDetail();
    GetLastCallWriter(&lastWriter_);
    return code;
}

std::string Session::failureDetail(uint16_t code) const
{
    std::string detail = lastDetail_;
    // For example, the detail "usb busy" becomes "usb busy; run `burnix doctor` to see why".
    if (code == BURNIX_NO_WRITER) detail += std::string(detail.empty() ? "" : "; ") + "run `burnix doctor` to see why";
    // When the question went unanswered for lack of a terminal, this text replaces the engine's
    // detail entirely.
    if (code == BURNIX_UPDATE_DECLINED && operator_->declinedUnasked)
        detail = "the writer's firmware must be updated first; rerun with --yes";
    return detail;
}

nlohmann::json Session::optionsByName(const JobRecord& record) const
{
    nlohmann::json options = nlohmann::json::object();
    // Unused "NA" slots are left out, and the keys are the items' names exactly as the part gives
    // them.
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot)
        if (std::string(part().optionItems[slot].name) != "NA")
            options[part().optionItems[slot].name] = record.optionFlags[slot];
    return options;
}

void Session::printOptions(const JobRecord& record) const
{
    // In JSON mode nothing is printed, and optionsByName supplies the same flags instead.
    if (output_.json()) return;
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot) {
        const BodyOptionItem& item = part().optionItems[slot];
        if (std::string(item.name) != "NA")
            std::printf("  %-16s %u  %s\n", item.name, record.optionFlags[slot], item.description);
    }
}

}  // namespace burnix::cli
