#pragma once
// The "pointer" thread's start: a detached thread whose first act is one report,
// true when its overlay exists, that start-up waits for.
#include <future>
#include <memory>

#include "pointer/pointer_shared.h"

namespace korvel {

using PointerThreadBody = void (*)(std::shared_ptr<PointerShared> shared, std::promise<bool> ready);

// Starts `body` on a detached thread and returns its report; false when the thread
// can't start or ends without reporting.
bool start_reporting_thread(PointerThreadBody body, std::shared_ptr<PointerShared> shared);

}  // namespace korvel
