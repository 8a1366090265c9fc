#pragma once
// A sleep fine enough for the engine tick's 4.166 ms period on every platform.
#include <chrono>

namespace korvel {

void sleep_until_precise(std::chrono::steady_clock::time_point when);

}  // namespace korvel
