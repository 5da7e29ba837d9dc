#include "cli/session.h"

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
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

double seconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration<double>(elapsed).count();
}

// Draws "[#####.....]  45%" on standard error, in place.
void drawProgress(int percent)
{
    constexpr int width = 40;
    const int filled = percent * width / 100;
    std::fprintf(stderr, "\r[%s%s] %3d%%", std::string(filled, '#').c_str(), std::string(width - filled, '.').c_str(),
                 percent);
    std::fflush(stderr);
}

void clearProgress()
{
    std::fprintf(stderr, "\r%*s\r", 48, "");
    std::fflush(stderr);
}

}  // namespace

int exitStatusOf(uint16_t resultCode) { return resultCode == BURNIX_PASS ? 0 : resultCode - 100; }

std::optional<uint64_t> parseHex(const std::string& text, uint64_t maximum)
{
    std::string_view digits = text;
    if (digits.size() > 2 && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X')) digits.remove_prefix(2);
    if (digits.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : digits) {
        if (!std::isxdigit(static_cast<unsigned char>(c))) return std::nullopt;
        const uint64_t digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
        if (value > (maximum - digit) / 16) return std::nullopt;  // beyond the maximum (and never wrapping)
        value = value * 16 + digit;
    }
    return value;
}

int findPart(const BodyInfo* parts, int count, const std::string& name)
{
    for (int i = 0; i < count; ++i)
        if (lower(parts[i].partName) == lower(name)) return i;
    return -1;
}

// The operator at the terminal: answers the engine's firmware-update questions.
struct Session::Operator {
    std::optional<bool> presetAnswer;
    std::atomic<bool> asking{false};
    std::optional<std::string> savePath;

    // The save dialog's answer: the path given on the command line, with the default extension
    // added to a name that has none.
    static int chooseSavePath(void* context, const char*, char* path, uint32_t capacity)
    {
        auto& self = *static_cast<Operator*>(context);
        if (!self.savePath) return 0;
        std::string chosen = *self.savePath;
        if (std::filesystem::path(chosen).extension().empty()) chosen += ".zav";
        if (chosen.size() + 1 > capacity) return 0;
        std::copy(chosen.begin(), chosen.end(), path);
        path[chosen.size()] = '\0';
        return 1;
    }

    static int ask(void* context, const char* question)
    {
        auto& self = *static_cast<Operator*>(context);
        if (self.presetAnswer) return *self.presetAnswer ? 1 : 0;
        if (!isatty(STDIN_FILENO)) return 0;  // nobody to ask: No
        self.asking = true;
        std::fprintf(stderr, "\n%s [y/N] ", question);
        std::fflush(stderr);
        std::string answer;
        std::getline(std::cin, answer);
        self.asking = false;
        return !answer.empty() && (answer[0] == 'y' || answer[0] == 'Y') ? 1 : 0;
    }

    static void showError(void*, const char* message)
    {
        std::fprintf(stderr, "\nburnix: %s\n", message);
    }
};

Session::Session(const GlobalOptions& options)
    : options_(options),
      language_(options.language == "zh" ? Language::Chinese : Language::English),
      operator_(std::make_unique<Operator>())
{
    if (options.simulate) setenv("BURNIX_WRITER", "simulator", 1);
    if (options.yes) operator_->presetAnswer = true;
    if (options.no) operator_->presetAnswer = false;
    BurnixHostHooks hooks{};
    hooks.context = operator_.get();
    hooks.askYesNo = &Operator::ask;
    hooks.showError = &Operator::showError;
    hooks.chooseSavePath = &Operator::chooseSavePath;
    SetHostHooks(&hooks);

    partCount_ = GetBodyInfo(&parts_);
    bodyIndex_ = findPart(parts_, partCount_, options.part);
    if (bodyIndex_ < 0) {
        std::string known;
        for (int i = 0; i < partCount_; ++i) known += std::string(i ? ", " : "") + parts_[i].partName;
        std::fprintf(stderr, "burnix: unknown part \"%s\" (known: %s)\n", options.part.c_str(), known.c_str());
    }
}

Session::~Session() { SetHostHooks(nullptr); }

void Session::setSavePath(std::optional<std::string> path) { operator_->savePath = std::move(path); }

Job Session::newJob() const
{
    Job job;
    JobRecord& record = *job.record;
    record = JobRecord{};
    record.bodyIndex = bodyIndex_;
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot) record.optionFlags[slot] = part().optionItems[slot].defaultFlag;
    for (int slot = 0; slot < BURNIX_VALUE_SLOTS; ++slot) record.valueOptions[slot] = part().valueItems[slot].value;
    record.autoStepMask = BURNIX_STEP_WHOLE_CHIP_ERASE | BURNIX_STEP_BLANK_CHECK | BURNIX_STEP_PROGRAM |
                          BURNIX_STEP_VERIFY | BURNIX_STEP_WRITE_OPTIONS;
    std::fill(std::begin(record.customerString), std::end(record.customerString), 0xFF);
    std::fill(std::begin(record.serialString), std::end(record.serialString), 0xFF);
    record.ispCodeChoice = 0xFF;
    record.serialAddress = part().flashSize - 16;
    record.statusWord = job.status.get();
    return job;
}

bool Session::applyOptionAssignments(JobRecord& record, const std::vector<std::string>& assignments) const
{
    for (const std::string& assignment : assignments) {
        const size_t equals = assignment.find('=');
        const std::string name = assignment.substr(0, equals);
        const std::string value = equals == std::string::npos ? "" : assignment.substr(equals + 1);
        if (value != "0" && value != "1") {
            std::fprintf(stderr, "burnix: --set %s: expected NAME=0 or NAME=1\n", assignment.c_str());
            return false;
        }
        int slot = -1;
        for (int i = 0; i < BURNIX_OPTION_SLOTS; ++i)
            if (std::string(part().optionItems[i].name) != "NA" && lower(part().optionItems[i].name) == lower(name))
                slot = i;
        if (slot < 0) {
            std::string known;
            for (const BodyOptionItem& item : part().optionItems)
                if (std::string(item.name) != "NA") known += std::string(known.empty() ? "" : ", ") + item.name;
            std::fprintf(stderr, "burnix: %s has no option \"%s\" (its options: %s)\n", part().partName, name.c_str(),
                         known.c_str());
            return false;
        }
        record.optionFlags[slot] = value == "1" ? 1 : 0;
    }
    return true;
}

uint16_t Session::call(uint16_t (*exported)(JobRecord*), Job& job, bool withProgress)
{
    std::atomic_ref<int16_t> status(*job.status);
    status.store(0);
    const bool bar = withProgress && !options_.json && isatty(STDERR_FILENO);
    if (!bar) return exported(job.record.get());

    std::thread worker;
    try {
        worker = std::thread([&] { exported(job.record.get()); });
    } catch (const std::system_error&) {
        return exported(job.record.get());  // no thread to spare: run it here, without a bar
    }
    int shown = -1;
    while (status.load() <= 100) {
        const int value = status.load();
        if (value > 0 && value != shown && !operator_->asking) {
            drawProgress(value);
            shown = value;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    worker.join();
    if (shown >= 0) clearProgress();
    return static_cast<uint16_t>(status.load());
}

void Session::report(Text name, uint16_t code, std::chrono::steady_clock::duration elapsed, nlohmann::json data,
                     bool autoStep)
{
    const char* message = code == BURNIX_PASS ? TextOf(Text::Pass, language_) : ResultText(code, language_);
    if (options_.json) {
        nlohmann::json object = {{"command", TextOf(name, Language::English)},
                                 {"part", part().partName},
                                 {"result", code},
                                 {"message", message},
                                 {"elapsed_ms", std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count()}};
        object.update(data);
        if (autoStep)
            autoSteps_.push_back(object);
        else
            std::cout << object.dump() << std::endl;
        return;
    }
    if (autoStep)
        std::printf("       %s =>", TextOf(name, language_));
    else
        std::printf("%03d - %s =>", logCounter_++, TextOf(name, language_));
    std::printf("%s   [%.3f\"]\n", message, seconds(elapsed));
    std::fflush(stdout);
}

void Session::autoStart()
{
    autoSteps_ = nlohmann::json::array();
    if (!options_.json) std::printf("%03d - %s ======>Start\n", logCounter_++, TextOf(Text::Auto, language_));
}

void Session::autoEnd(uint16_t code, std::chrono::steady_clock::duration elapsed)
{
    if (!options_.json) {
        std::printf("         %s ======>End\n", TextOf(Text::Auto, language_));
        std::fflush(stdout);
        return;
    }
    report(Text::Auto, code, elapsed, {{"steps", autoSteps_}});
}

nlohmann::json Session::optionsByName(const JobRecord& record) const
{
    nlohmann::json options = nlohmann::json::object();
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot)
        if (std::string(part().optionItems[slot].name) != "NA") options[part().optionItems[slot].name] = record.optionFlags[slot];
    return options;
}

void Session::printOptions(const JobRecord& record) const
{
    if (options_.json) return;
    for (int slot = 0; slot < BURNIX_OPTION_SLOTS; ++slot) {
        const BodyOptionItem& item = part().optionItems[slot];
        if (std::string(item.name) != "NA") std::printf("  %-16s %u  %s\n", item.name, record.optionFlags[slot], item.description);
    }
}

}  // namespace burnix::cli
