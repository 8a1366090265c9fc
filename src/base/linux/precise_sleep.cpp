/*
 * On Linux this is a plain sleep_until on the steady clock.
 */
#include "base/precise_sleep.h"

#include <thread>

namespace korvel {

void sleep_until_precise(std::chrono::steady_clock::time_point when) { std::this_thread::sleep_until(when); }

}  // namespace korvel
