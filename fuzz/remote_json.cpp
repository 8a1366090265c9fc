// The JSON texts remotes send: Hello and BigPointer. The input's first byte
// picks the command, the rest is the text. It goes through the parsers and
// then as an event through a real Engine with a big pointer record.
#include <cmath>
#include <memory>
#include <string_view>
#include <vector>

#include "base/log.h"
#include "checking_sink.h"
#include "engine/engine.h"
#include "engine/remote_json.h"

namespace {

using namespace korvel;
using korvel::fuzzing::check;

void check_settings(const PointerSettings& settings) {
  check(std::isfinite(settings.size) && settings.size >= 1 && settings.size <= 8, "pointer size outside 1..8");
  check(static_cast<uint8_t>(settings.style) <= 3, "unknown pointer style");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  LogCapture quiet;
  const bool hello = data[0] & 1;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  if (hello) {
    (void)hello_description(text);
  } else if (const auto message = parse_big_pointer(text); message && !message->find) {
    check_settings(message->settings);
    check(!pointer_settings_text(message->settings).empty(), "empty settings text");
  }

  // The same text as an event of a steering session.
  auto pointer = std::make_shared<PointerShared>();
  Engine engine(std::make_unique<fuzzing::CheckingSink>(16.0 / 9), SessionKey{}, 1.0);
  engine.set_pointer(pointer);
  std::vector<uint8_t> payload{hello ? uint8_t{kHello} : uint8_t{kBigPointer}};
  payload.insert(payload.end(), data + 1, data + size);
  Frame frame{.session_id = 7, .seq = 1};
  frame.events.push_back(Event{.seq = 1, .payload = std::move(payload)});
  engine.handle_frame(frame, Transport::WiFi, std::nullopt, 1.0);
  check_settings(pointer->read_settings());
  if (hello) {
    const auto& session = engine.sessions.at(7);
    check(session.description.has_value() == hello_description(text).has_value(), "description disagrees");
    if (session.description) check(engine.steering == 7u, "a first Hello did not take steering");
  }
  return 0;
}
