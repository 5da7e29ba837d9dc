/*
 * Registers itself as the global host hooks for its lifetime and unregisters on destruction.
 */
#pragma once
// Plays the operator through the engine's host hooks: answers questions from a script and keeps
// what was asked and shown.
#include <burnix/engine.h>

#include <deque>
#include <string>
#include <vector>

namespace burnix::testing_support {

class ScriptedOperator {
public:
    explicit ScriptedOperator(std::deque<bool> answers = {}) : answers_(std::move(answers))
    {
        // Only context and the two hooks are set; the lambdas capture nothing, so they reach the
        // object through context.
        BurnixHostHooks hooks{};
        hooks.context = this;
        hooks.askYesNo = [](void* self, const char* question) {
            auto& op = *static_cast<ScriptedOperator*>(self);
            op.questions.emplace_back(question);
            // Once the answers run out every further question is answered no, but it is still
            // recorded.
            if (op.answers_.empty()) return 0;
            const bool yes = op.answers_.front();
            op.answers_.pop_front();
            return yes ? 1 : 0;
        };
        hooks.showError = [](void* self, const char* message) {
            static_cast<ScriptedOperator*>(self)->errors.emplace_back(message);
        };
        SetHostHooks(&hooks);
    }
    ~ScriptedOperator() { SetHostHooks(nullptr); }
    // Copying is deleted because the installed context points at this exact instance.
    ScriptedOperator(const ScriptedOperator&) = delete;
    ScriptedOperator& operator=(const ScriptedOperator&) = delete;

    std::vector<std::string> questions;
    std::vector<std::string> errors;

private:
    std::deque<bool> answers_;
};

}  // namespace burnix::testing_support
