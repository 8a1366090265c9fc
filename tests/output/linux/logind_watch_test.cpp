#include "output/linux/logind_watch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <vector>

#include "base/linux/private_bus.h"

namespace korvel {
namespace {

using namespace std::chrono_literals;

// logind's part that the watch uses: the manager's two session look-ups and one
// session with its Active property, on a private bus that stands for the system bus.
class FakeLogind {
 public:
  static constexpr const char* kPath = "/org/freedesktop/login1/session/c7";

  explicit FakeLogind(const std::string& address) {
    sd_bus* raw = nullptr;
    if (sd_bus_new(&raw) < 0) return;
    dbus::BusPtr bus(raw);
    sd_bus_set_address(bus.get(), address.c_str());
    sd_bus_set_bus_client(bus.get(), 1);
    if (sd_bus_start(bus.get()) < 0) return;
    static const sd_bus_vtable manager[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_METHOD("GetSession", "s", "o", get_session, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_METHOD("GetSessionByPID", "u", "o", get_session, SD_BUS_VTABLE_UNPRIVILEGED),
        SD_BUS_VTABLE_END,
    };
    static const sd_bus_vtable session[] = {
        SD_BUS_VTABLE_START(0),
        SD_BUS_PROPERTY("Active", "b", get_active, 0, SD_BUS_VTABLE_PROPERTY_EMITS_CHANGE),
        SD_BUS_VTABLE_END,
    };
    sd_bus_add_object_vtable(bus.get(), nullptr, "/org/freedesktop/login1", "org.freedesktop.login1.Manager", manager,
                             this);
    sd_bus_add_object_vtable(bus.get(), nullptr, kPath, "org.freedesktop.login1.Session", session, this);
    sd_bus_request_name(bus.get(), "org.freedesktop.login1", 0);
    thread_ = std::make_unique<dbus::BusThread>(std::move(bus));
  }

  void set_active(bool active) {
    thread_->run([this, active](sd_bus* bus) {
      active_ = active;
      return sd_bus_emit_properties_changed(bus, kPath, "org.freedesktop.login1.Session", "Active", nullptr);
    }).get();
  }

 private:
  static int get_session(sd_bus_message* call, void*, sd_bus_error*) {
    return sd_bus_reply_method_return(call, "o", kPath);
  }
  static int get_active(sd_bus*, const char*, const char*, const char*, sd_bus_message* reply, void* self,
                        sd_bus_error*) {
    return sd_bus_message_append(reply, "b", static_cast<int>(static_cast<FakeLogind*>(self)->active_));
  }

  bool active_ = true;
  std::unique_ptr<dbus::BusThread> thread_;
};

// The values a watch reported, in order.
struct Seen {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<bool> values;

  std::function<void(bool)> record() {
    return [this](bool active) {
      std::lock_guard lock(mutex);
      values.push_back(active);
      changed.notify_all();
    };
  }
  std::vector<bool> wait_for(size_t count) {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, 5s, [&] { return values.size() >= count; });
    return values;
  }
};

class LogindWatchTest : public ::testing::Test {
 protected:
  LogindWatchTest() { setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1); }
  ~LogindWatchTest() override {
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
    unsetenv("XDG_SESSION_ID");
  }
  testing::PrivateBus bus;
};

TEST_F(LogindWatchTest, FollowsTheSessionsActiveProperty) {
  for (const char* session_id : {"c7", ""}) {  // named by the desktop, else found by process
    setenv("XDG_SESSION_ID", session_id, 1);
    FakeLogind logind(bus.address());
    Seen seen;
    auto started = LogindWatch::start(seen.record());
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<LogindWatch>>(started)) << std::get<std::string>(started);
    EXPECT_EQ(seen.wait_for(1), std::vector<bool>{true});
    logind.set_active(false);
    logind.set_active(true);
    EXPECT_EQ(seen.wait_for(3), (std::vector<bool>{true, false, true}));
  }
}

TEST_F(LogindWatchTest, SaysWhyWithoutLogind) {
  unsetenv("XDG_SESSION_ID");
  Seen seen;
  auto started = LogindWatch::start(seen.record());
  ASSERT_TRUE(std::holds_alternative<std::string>(started));
  EXPECT_EQ(std::get<std::string>(started).rfind("no login session (org.freedesktop.DBus.Error.ServiceUnknown", 0), 0u)
      << std::get<std::string>(started);
  setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/korvel-bus", 1);
  EXPECT_EQ(std::get<std::string>(LogindWatch::start(seen.record())), "no system bus (No such file or directory (2))");
  EXPECT_TRUE(seen.values.empty());
}

}  // namespace
}  // namespace korvel
