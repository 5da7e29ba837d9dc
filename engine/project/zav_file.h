#pragma once
// The three project-file exports' internals that tests reach: the wall clock they take the save time
// and the key seed from.
#include <ctime>
#include <functional>

namespace burnix {

// The wall clock of SaveZAV (seconds since the epoch); nullptr restores the system's.
void setWallClock(std::function<std::time_t()> clock);

}  // namespace burnix
