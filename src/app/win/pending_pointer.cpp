// Temporary: the big pointer overlay is not built yet; start-up runs without it.
#include "app/components.h"

namespace korvel {

bool start_big_pointer(std::shared_ptr<PointerShared>) { return false; }

}  // namespace korvel
