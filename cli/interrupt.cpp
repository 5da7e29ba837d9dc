/*
 * The first SIGINT or SIGTERM sets a lock-free atomic flag, polled through stopRequested, and
 * notes it on standard error; since exchange returns the earlier value, a second SIGINT exits at
 * once with kExitInterrupted. Nothing is caught until watchInterrupts runs.
 */
#include "cli/interrupt.h"

#include <csignal>
#include <unistd.h>

namespace burnix::cli {
namespace {

std::atomic<bool> stop{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void onStop(int signal)
{
    if (stop.exchange(true) && signal == SIGINT) ::_exit(kExitInterrupted);
    static constexpr char kNote[] = "\nburnix: stopping after the call in progress (Ctrl+C again to stop at once)\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kNote, sizeof kNote - 1);
}

}  // namespace

void watchInterrupts()
{
    struct sigaction action {};
    action.sa_handler = onStop;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
}

const std::atomic<bool>& stopRequested() { return stop; }

}  // namespace burnix::cli
