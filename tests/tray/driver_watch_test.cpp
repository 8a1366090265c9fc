#include "tray/driver_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace korvel {
namespace {

// A computer on which the driver's bus appears at a given second, and a
// receiver whose tray timer fires once a second. The driver's service is
// registered earlier than its bus (it is not looked at any more).
struct Machine {
  double now = 0;
  std::optional<double> bus_at;
  std::optional<SessionSummary> status;  // nobody connected
  int probes = 0;

  bool bus_found() {
    ++probes;
    return bus_at && now >= *bus_at;
  }

  // A copy of the receiver starting now: start-up's probe decides "Gamepad: ready".
  struct Copy {
    bool gamepad_ready;
    DriverWatch watch;
  };
  std::unique_ptr<Copy> start_copy() {
    const bool ready = bus_found();
    return std::unique_ptr<Copy>(new Copy{ready, DriverWatch(ready, [this] { return bus_found(); })});
  }

  // Timer ticks until `until`; the second of the first tick that asks for a restart.
  std::optional<double> ticks_until(DriverWatch& watch, double until) {
    for (now = std::floor(now) + 1; now <= until; now += 1) {
      if (watch.restart_due(status)) return now;
    }
    now = until;
    return std::nullopt;
  }
};

TEST(DriverWatch, InstallerRunRestartsOnceItEndsAndTheNewCopyFindsTheBus) {
  Machine m;
  m.bus_at = 6.0;  // the installer registers the service at about 4 s, the bus at 6 s
  auto copy = m.start_copy();
  EXPECT_FALSE(copy->gamepad_ready);
  EXPECT_EQ(m.ticks_until(copy->watch, 2.5), std::nullopt);

  copy->watch.installer_started();  // menu command at 2.5 s
  // The bus is there from 6 s, but the installer's thread does the restart.
  EXPECT_EQ(m.ticks_until(copy->watch, 9.5), std::nullopt);

  // 9.5 s: the installer's process ends and its thread restarts the receiver.
  auto next = m.start_copy();
  EXPECT_TRUE(next->gamepad_ready) << "the new copy shows \"Gamepad: ready\"";
  const int probes = m.probes;
  EXPECT_EQ(m.ticks_until(next->watch, 20), std::nullopt);
  EXPECT_EQ(m.probes, probes) << "a ready gamepad needs no polling";
}

TEST(DriverWatch, BusLaterThanTheInstallersEndIsWaitedForByTheNewCopy) {
  Machine m;
  m.bus_at = 12.0;  // the service exists before 9.5 s, the bus only at 12 s
  auto copy = m.start_copy();
  copy->watch.installer_started();
  EXPECT_EQ(m.ticks_until(copy->watch, 9.5), std::nullopt);

  auto next = m.start_copy();  // restarted at 9.5 s: no bus yet
  EXPECT_FALSE(next->gamepad_ready);
  EXPECT_EQ(m.ticks_until(next->watch, 20), 12.0) << "polls again and restarts when the bus comes";
  EXPECT_TRUE(m.start_copy()->gamepad_ready);
}

TEST(DriverWatch, DeclinedPromptLetsTheTimerWatchAgain) {
  Machine m;
  auto copy = m.start_copy();
  copy->watch.installer_started();
  copy->watch.installer_over();  // the elevation prompt was declined at 1 s
  m.bus_at = 3.0;                // then the driver came by other means
  EXPECT_EQ(m.ticks_until(copy->watch, 10), 3.0);
}

TEST(DriverWatch, OtherMeansWaitForNobodyToBeConnected) {
  Machine m;
  auto copy = m.start_copy();
  m.bus_at = 2.0;
  m.status = SessionSummary{1, true};
  EXPECT_EQ(m.ticks_until(copy->watch, 5.5), std::nullopt);
  m.status = std::nullopt;  // the remote went away at 5.5 s
  EXPECT_EQ(m.ticks_until(copy->watch, 10), 6.0);
}

TEST(DriverWatch, NeverRestartsWhenStartUpsProbeMissedABusThatIsThere) {
  Machine m;
  m.bus_at = 0.0;
  DriverWatch watch(false, [&] { return m.bus_found(); });  // gamepad off though the bus is found
  EXPECT_EQ(m.ticks_until(watch, 10), std::nullopt) << "a restart would find the same and loop";
  DriverWatch ready(true, [&] { return m.bus_found(); });
  EXPECT_EQ(m.ticks_until(ready, 20), std::nullopt);
}

}  // namespace
}  // namespace korvel
