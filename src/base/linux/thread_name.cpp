#include "base/thread_name.h"

#include <pthread.h>

#include <string>

namespace korvel {

void name_current_thread(std::string_view name) {
  // The kernel keeps at most 15 bytes.
  const std::string text(name.substr(0, 15));
  ::pthread_setname_np(::pthread_self(), text.c_str());
}

}  // namespace korvel
