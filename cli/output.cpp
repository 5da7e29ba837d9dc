/*
 * Turns a command's outcome into text log records or single JSON objects on standard output, and
 * refusals into standard error lines or JSON objects. head opens a numbered record and finish
 * completes it, the two sharing openHead_ and logCounter_. With JSON, finish emits the object at
 * once or, for an Auto step, gathers it into autoSteps_, which autoStart resets and autoEnd
 * attaches as "steps" to the Auto object. emit stamps command, exit code and elapsed time and sets
 * emitted_, which internalError checks before writing another object.
 */
#include "cli/output.h"

#include <burnix/engine.h>

#include "common/log_record.h"
#include "common/utf8_text.h"

#include <cstdio>
#include <iostream>
#include <unistd.h>

namespace burnix::cli {
namespace {

long long milliseconds(std::chrono::steady_clock::duration elapsed)
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count();
}

}  // namespace

int exitStatusOf(uint16_t resultCode)
{
    switch (resultCode) {
    case BURNIX_PASS: return 0;
    case kResultRecordFailed: return kExitCantCreate;
    case kResultInterrupted: return 130;
    // Any other code maps to its value less 100: result 114 exits 14.
    default: return resultCode - 100;
    }
}

std::string jsonSafe(const std::string& text) { return escapeInvalidUtf8(text); }

void Output::emit(nlohmann::json object, int exitCode)
{
    object["command"] = command_;
    object["exitCode"] = exitCode;
    // A caller's own elapsedMs, such as finish's call time, is kept; otherwise the time since this
    // Output was built is used.
    if (!object.contains("elapsedMs")) object["elapsedMs"] = milliseconds(std::chrono::steady_clock::now() - start_);
    emitted_ = true;
    // Every text put in has passed through jsonSafe or is ours; replacing is only the last guard
    // against an abort.
    std::cout << object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) << std::endl;
}

int Output::refuse(int exitCode, const std::string& message, const std::string& detail, const nlohmann::json& fields,
                   uint16_t result)
{
    if (json_) {
        nlohmann::json object = {{"result", result}, {"message", jsonSafe(message)}};
        if (!part_.empty()) object["part"] = part_;
        if (!detail.empty()) object["detail"] = jsonSafe(detail);
        if (fields.is_object()) object.update(fields);
        emit(std::move(object), exitCode);
    } else {
        std::fprintf(stderr, "burnix: %s\n", message.c_str());
        if (!detail.empty()) std::fprintf(stderr, "  %s\n", detail.c_str());
    }
    return exitCode;
}

int Output::refuseFile(int exitCode, const std::string& file, const std::string& message, const std::string& detail,
                       nlohmann::json fields, uint16_t result)
{
    // As text the file joins the message; in JSON it becomes a "file" field, added to a fresh
    // object when fields is null or not an object.
    if (!json_) return refuse(exitCode, file + ": " + message, detail, fields, result);
    if (!fields.is_object()) fields = nlohmann::json::object();
    fields["file"] = jsonSafe(file);
    return refuse(exitCode, message, detail, fields, result);
}

int Output::internalError(const std::string& what)
{
    // Once a JSON object went out, the error goes to standard error instead, so no second JSON
    // object follows from here.
    if (json_ && !emitted_) return refuse(kExitInternal, "internal error", what, nlohmann::json::object(), BURNIX_FAIL);
    // Flushing standard output first keeps text already printed ahead of the error line on a
    // shared terminal.
    std::fflush(stdout);
    std::fprintf(stderr, "burnix: internal error: %s\n", what.c_str());
    return kExitInternal;
}

std::string Output::messageOf(const Outcome& outcome) const
{
    if (!outcome.message.empty()) return outcome.message;
    return outcome.result == BURNIX_PASS ? TextOf(Text::Pass, language_) : resultText(outcome.result, language_);
}

void Output::head(Text name, bool autoStep)
{
    if (json_) return;
    const char* text = TextOf(name, language_);
    // Only numbered heads advance logCounter_; Auto step heads take no number.
    openHead_ = autoStep ? logrecord::autoStepHead(text) : logrecord::head(logCounter_++, text);
    std::fputs(openHead_.c_str(), stdout);
    std::fflush(stdout);
}

int Output::finish(Text name, Outcome outcome, std::chrono::steady_clock::duration elapsed, bool autoStep)
{
    // An explicit exitCode of zero or more wins; -1 falls back to the result's mapping.
    const int exitCode = outcome.exitCode >= 0 ? outcome.exitCode : exitStatusOf(outcome.result);
    const std::string message = messageOf(outcome);
    if (json_) {
        nlohmann::json object = {{"label", TextOf(name, language_)},
                                 {"result", outcome.result},
                                 {"message", message},
                                 {"elapsedMs", milliseconds(elapsed)}};
        // Auto steps leave part out; the Auto object that autoEnd completes through this method
        // carries it.
        if (!part_.empty() && !autoStep) object["part"] = part_;
        if (!outcome.detail.empty()) object["detail"] = jsonSafe(outcome.detail);
        if (outcome.fields.is_object()) object.update(outcome.fields);
        if (autoStep) {
            object["exitCode"] = exitCode;
            autoSteps_.push_back(std::move(object));
        } else {
            emit(std::move(object), exitCode);
        }
        return exitCode;
    }
    // finish without a prior head still prints one, so the text record is whole.
    if (openHead_.empty()) head(name, autoStep);
    const std::string suffix = logrecord::timeSuffix(std::chrono::duration<double>(elapsed).count());
    std::printf("%s%s\n", message.c_str(), suffix.c_str());
    if (!outcome.detail.empty()) std::printf("%s\n", logrecord::reasonLine(outcome.detail).c_str());
    std::fflush(stdout);
    openHead_.clear();
    return exitCode;
}

void Output::autoStart()
{
    // Reset in both modes so steps of an earlier Auto chain never reach this one.
    autoSteps_ = nlohmann::json::array();
    if (json_) return;
    std::printf("%s\n", logrecord::autoStart(logCounter_++, TextOf(Text::Auto, language_),
                                             TextOf(Text::AutoChainStart, language_))
                            .c_str());
    std::fflush(stdout);
}

int Output::autoEnd(Outcome outcome, std::chrono::steady_clock::duration elapsed)
{
    if (!json_) {
        // An outcome no step showed: the unit's record failed, or the operator stopped it.
        if (outcome.result == kResultRecordFailed || outcome.result == kResultInterrupted) {
            // These two results come from no step, so a step-style line shows them before the
            // chain's end line.
            std::printf("%s%s\n", logrecord::autoStepHead(messageOf(outcome).c_str()).c_str(), "");
            if (!outcome.detail.empty()) std::printf("%s\n", logrecord::reasonLine(outcome.detail).c_str());
        }
        std::printf("%s\n",
                    logrecord::autoEnd(TextOf(Text::Auto, language_), TextOf(Text::AutoChainEnd, language_)).c_str());
        std::fflush(stdout);
        return outcome.exitCode >= 0 ? outcome.exitCode : exitStatusOf(outcome.result);
    }
    // In JSON the gathered steps ride on the Auto object, which finish emits as a non-step record.
    outcome.fields["steps"] = autoSteps_;
    return finish(Text::Auto, std::move(outcome), elapsed);
}

}  // namespace burnix::cli
