#include "platform/host_hooks.h"

#include <burnix/engine.h>

#include "ops/export_guard.h"

#include <cstdio>
#include <memory>
#include <mutex>
#include <vector>

namespace burnix {
namespace {

// The registered hooks, as one immutable copy: a call takes the copy in force when it asks, so it
// sees a whole set (each callback with its own context) even while another thread registers new
// hooks, and a callback runs with no lock of the engine held.
std::mutex hooksMutex;
std::shared_ptr<const BurnixHostHooks> registered;

std::shared_ptr<const BurnixHostHooks> currentHooks()
{
    const std::lock_guard guard(hooksMutex);
    return registered;
}

}  // namespace

bool askOperator(const std::string& question)
{
    const auto hooks = currentHooks();
    if (!hooks || !hooks->askYesNo) return false;
    return hooks->askYesNo(hooks->context, question.c_str()) == 1;
}

void showOperatorError(const std::string& message)
{
    if (const auto hooks = currentHooks(); hooks && hooks->showError) {
        hooks->showError(hooks->context, message.c_str());
        return;
    }
    std::fprintf(stderr, "burnix: %s\n", message.c_str());
}

std::optional<std::string> chooseSavePath(const std::string& suggestedName)
{
    const auto hooks = currentHooks();
    if (!hooks || !hooks->chooseSavePath) return std::nullopt;
    std::vector<char> path(BURNIX_PATH_MAX, '\0');
    if (hooks->chooseSavePath(hooks->context, suggestedName.c_str(), path.data(), static_cast<uint32_t>(path.size())) !=
        1)
        return std::nullopt;
    path.back() = '\0';
    return std::string(path.data());
}

}  // namespace burnix

extern "C" BURNIX_API void SetHostHooks(const BurnixHostHooks* newHooks)
{
    burnix::guardedCall(
        [newHooks] {
            auto copy = newHooks ? std::make_shared<const BurnixHostHooks>(*newHooks) : nullptr;
            const std::lock_guard guard(burnix::hooksMutex);
            burnix::registered.swap(copy);
            // The old copy is freed after the lock is given back, or by the last call still using it.
        },
        [] {});
}
