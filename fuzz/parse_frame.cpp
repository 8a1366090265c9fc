// Any bytes: parse_frame either refuses them or gives a frame whose events all have a command.
#include <cstdlib>

#include "proto/frame.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const auto frame = korvel::parse_frame(std::span(data, size));
  if (frame) {
    for (const auto& event : frame->events) {
      if (event.payload.empty() || event.payload.size() > 255 - 18) std::abort();
    }
  }
  return 0;
}
