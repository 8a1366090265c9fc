#pragma once
// The tick's sleep: fine enough for a 4.166 ms period on every platform.
#include <chrono>

namespace korvel {

void sleep_until_precise(std::chrono::steady_clock::time_point when);

}  // namespace korvel
