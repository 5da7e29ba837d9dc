#include "platform/host_hooks.h"

#include <burnix/engine.h>

#include "ops/export_guard.h"

#include <cstdio>
#include <vector>

namespace burnix {
namespace {
BurnixHostHooks hooks{};
}  // namespace

bool askOperator(const std::string& question)
{
    if (!hooks.askYesNo) return false;
    return hooks.askYesNo(hooks.context, question.c_str()) == 1;
}

void showOperatorError(const std::string& message)
{
    if (hooks.showError) {
        hooks.showError(hooks.context, message.c_str());
        return;
    }
    std::fprintf(stderr, "burnix: %s\n", message.c_str());
}

std::optional<std::string> chooseSavePath(const std::string& suggestedName)
{
    if (!hooks.chooseSavePath) return std::nullopt;
    std::vector<char> path(BURNIX_PATH_MAX, '\0');
    if (hooks.chooseSavePath(hooks.context, suggestedName.c_str(), path.data(), static_cast<uint32_t>(path.size())) !=
        1)
        return std::nullopt;
    path.back() = '\0';
    return std::string(path.data());
}

}  // namespace burnix

extern "C" BURNIX_API void SetHostHooks(const BurnixHostHooks* newHooks)
{
    burnix::guardedCall([newHooks] { burnix::hooks = newHooks ? *newHooks : BurnixHostHooks{}; }, [] {});
}
