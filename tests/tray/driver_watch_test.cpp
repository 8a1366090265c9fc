#include "tray/driver_watch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <optional>

namespace korvel {

namespace {

// A computer on which the driver's service is registered at one second and its
// bus appears at a later one, and a receiver whose tray timer fires once a second.
struct Machine {
  double now = 0;
  std::optional<double> service_at;
  std::optional<double> bus_at;
  bool arrivals_known = true;  // the system reports the bus interface's arrival
  bool arrival_reported = false;
  std::optional<SessionSummary> status;  // nobody connected
  int probes = 0;

  void driver_at(double service, double bus) {
    service_at = service;
    bus_at = bus;
  }
  bool service_registered() const { return service_at && now >= *service_at; }
  bool bus_there() const { return bus_at && now >= *bus_at; }
  bool bus_found() {
    ++probes;
    return bus_there();
  }
  DriverSigns signs() {
    return DriverSigns{[this] { return service_registered(); }, [this] { return bus_found(); },
                       [this] {
                         if (!arrivals_known) return true;
                         if (!bus_there() || arrival_reported) return false;
                         arrival_reported = true;
                         return true;
                       }};
  }

  // A copy of the receiver starting now: start-up's probe decides "Gamepad: ready".
  struct Copy {
    bool gamepad_ready;
    DriverWatch watch;
  };
  std::unique_ptr<Copy> start_copy() {
    const bool ready = bus_found();
    arrival_reported = bus_there();  // the new copy's watch hears of later arrivals only
    return std::unique_ptr<Copy>(new Copy{ready, DriverWatch(ready, signs())});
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
  m.driver_at(4.0, 6.0);  // the installer registers the service at about 4 s, the bus at 6 s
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
  m.driver_at(5.0, 12.0);  // the service exists before 9.5 s, the bus only at 12 s
  auto copy = m.start_copy();
  copy->watch.installer_started();
  EXPECT_EQ(m.ticks_until(copy->watch, 9.5), std::nullopt);

  auto next = m.start_copy();  // restarted at 9.5 s: no bus yet
  EXPECT_FALSE(next->gamepad_ready);
  EXPECT_EQ(m.ticks_until(next->watch, 20), 12.0) << "restarts when the bus comes";
  EXPECT_TRUE(m.start_copy()->gamepad_ready);
}

TEST(DriverWatch, DeclinedPromptLetsTheTimerWatchAgain) {
  Machine m;
  auto copy = m.start_copy();
  copy->watch.installer_started();
  copy->watch.installer_over();  // the elevation prompt was declined at 1 s
  m.driver_at(2.0, 3.0);         // then the driver came by other means
  EXPECT_EQ(m.ticks_until(copy->watch, 10), 3.0);
}

TEST(DriverWatch, OtherMeansWaitForNobodyToBeConnected) {
  Machine m;
  auto copy = m.start_copy();
  m.driver_at(1.5, 2.0);
  m.status = SessionSummary{1, true};
  EXPECT_EQ(m.ticks_until(copy->watch, 5.5), std::nullopt);
  m.status = std::nullopt;  // the remote went away at 5.5 s; the bus arrived while it was there
  EXPECT_EQ(m.ticks_until(copy->watch, 10), 6.0);
}

TEST(DriverWatch, NeverRestartsWhenStartUpsProbeMissedABusThatIsThere) {
  Machine m;
  m.driver_at(0.0, 0.0);
  m.arrivals_known = false;
  DriverWatch watch(false, m.signs());  // gamepad off though the bus is found
  EXPECT_EQ(m.ticks_until(watch, 10), std::nullopt) << "a restart would find the same and loop";
  DriverWatch ready(true, m.signs());
  EXPECT_EQ(m.ticks_until(ready, 20), std::nullopt);
}

// The bus is probed only on the signs: not at all while the driver is missing, then
// when its service appears and when its interface arrives (on every tick between
// the two where the system can't report arrivals).
TEST(DriverWatch, ProbesOnlyWhenTheSignsChange) {
  struct Case {
    std::optional<double> service_at, bus_at;
    bool arrivals_known;
    std::optional<double> restart;
    int probes;  // over an hour, after start-up's probe
  };
  const Case cases[] = {
      {std::nullopt, std::nullopt, true, std::nullopt, 0},
      {std::nullopt, std::nullopt, false, std::nullopt, 0},
      {100.0, 103.0, true, 103.0, 2},
      {100.0, 103.0, false, 103.0, 4},
      {100.0, std::nullopt, true, std::nullopt, 1},  // registered, but its bus never comes
  };
  for (const Case& c : cases) {
    Machine m;
    m.arrivals_known = c.arrivals_known;
    auto copy = m.start_copy();
    m.service_at = c.service_at;
    m.bus_at = c.bus_at;
    const int at_start = m.probes;
    EXPECT_EQ(m.ticks_until(copy->watch, 3600), c.restart) << c.arrivals_known;
    EXPECT_EQ(m.probes - at_start, c.probes) << c.arrivals_known;
  }
}

}  // namespace
}  // namespace korvel
