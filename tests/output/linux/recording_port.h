#pragma once
// A uinput port that records its ioctls as text and keeps the events written.
#include <linux/uinput.h>

#include <cstdio>
#include <string>
#include <vector>

#include "output/linux/uinput_port.h"

namespace korvel {

struct PortScript {
  std::vector<std::string> calls;  // "evbit 1", "keybit 304", "abs 0 -32768 32767 16 128", "setup ...", "create"
  std::vector<input_event> events;
  unsigned long fail_request = 0;  // this ioctl fails with fail_errno
  int fail_errno = 0;
  int write_errno = 0;
};

struct RecordingPort final : UinputPort {
  PortScript* script;
  explicit RecordingPort(PortScript* s) : script(s) {}

  int control(unsigned long request, unsigned long value) override {
    std::string name = request == UI_SET_EVBIT    ? "evbit"
                       : request == UI_SET_KEYBIT ? "keybit"
                       : request == UI_SET_RELBIT ? "relbit"
                       : request == UI_SET_ABSBIT ? "absbit"
                       : request == UI_SET_PROPBIT ? "propbit"
                       : request == UI_DEV_CREATE ? "create"
                       : request == UI_DEV_DESTROY ? "destroy"
                                                   : "other";
    if (request != UI_DEV_CREATE && request != UI_DEV_DESTROY) name += " " + std::to_string(value);
    script->calls.push_back(name);
    return request == script->fail_request ? script->fail_errno : 0;
  }

  int control_record(unsigned long request, const void* record, size_t) override {
    char line[160];
    if (request == UI_ABS_SETUP) {
      const auto* a = static_cast<const uinput_abs_setup*>(record);
      std::snprintf(line, sizeof line, "abs %u %d %d %d %d", a->code, a->absinfo.minimum, a->absinfo.maximum,
                    a->absinfo.fuzz, a->absinfo.flat);
    } else {
      const auto* d = static_cast<const uinput_setup*>(record);
      std::snprintf(line, sizeof line, "setup %s bus %u %04x:%04x v%04x ff %u", d->name, d->id.bustype, d->id.vendor,
                    d->id.product, d->id.version, d->ff_effects_max);
    }
    script->calls.push_back(line);
    return request == script->fail_request ? script->fail_errno : 0;
  }

  int write_events(std::span<const input_event> events) override {
    if (script->write_errno) return script->write_errno;
    script->events.insert(script->events.end(), events.begin(), events.end());
    return 0;
  }
};

// Events as "type code value" triples, for readable comparisons.
struct Ev {
  uint16_t type, code;
  int32_t value;
  friend bool operator==(const Ev&, const Ev&) = default;
};

inline std::vector<Ev> taken(PortScript& script) {
  std::vector<Ev> out;
  for (const input_event& e : script.events) out.push_back({e.type, e.code, e.value});
  script.events.clear();
  return out;
}

inline void PrintTo(const Ev& e, std::ostream* os) { *os << "{" << e.type << "," << e.code << "," << e.value << "}"; }

}  // namespace korvel
