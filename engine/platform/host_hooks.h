#pragma once
// What the engine asks of the host program: the operator's answer to a question, a serious error
// shown to the operator, and the save dialog. Registered through the SetHostHooks export.
#include <optional>
#include <string>

namespace burnix {

// A Yes/No question; false (No) when no host answers.
bool askOperator(const std::string& question);
// A serious error; standard error when no host shows it.
void showOperatorError(const std::string& message);
// The save dialog; nothing when cancelled or no host offers one.
std::optional<std::string> chooseSavePath(const std::string& suggestedName);

}  // namespace burnix
