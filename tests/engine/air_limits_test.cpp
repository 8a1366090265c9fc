// Air pointing at the ends of the speed range the command line accepts.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "base/log.h"
#include "engine/recording_sink.h"

namespace korvel::testing {
namespace {

// At an infinite (or overflowing) speed the focal length was infinite and
// straight ahead gave infinity times zero: NaN reached point_at. Such speeds
// now act as the largest one: a hundredth of a degree reaches the edge.
TEST(AirLimits, HugeSpeedsKeepThePointerFinite) {
  struct Case {
    int16_t yaw;
    double x;
  };
  const Case cases[] = {{0, 960}, {-1, 1920}, {1, 0}, {-30, 960 + 30 * 960}};
  for (const double speed : {std::numeric_limits<double>::infinity(), 1e308, 2500.0}) {
    for (const Case& c : cases) {
      LogCapture log;
      EngineWithSink parts(speed);
      Engine& engine = *parts.engine;
      Frame f = frame(1, 1, {event(1, args(kMedia, 1, 0))});  // claims steering
      f.air = AirSample{.yaw = c.yaw, .pitch = 0, .time_ms = 100};
      engine.handle_frame(f, Transport::WiFi, std::nullopt, 1.0);
      EXPECT_NEAR(engine.output.x, c.x, 1e-4 * std::abs(c.x) + 1e-6) << speed << " " << c.yaw;
      EXPECT_NEAR(engine.output.y, 540, 1e-9) << speed << " " << c.yaw;

      // A glide towards a second sample sends finite positions only.
      f.seq = 2;
      f.air = AirSample{.yaw = int16_t(-c.yaw), .pitch = 40, .time_ms = 111};
      engine.handle_frame(f, Transport::WiFi, std::nullopt, 1.011);
      engine.now = 1.015;
      engine.air_output(0.004);
      for (const std::string& call : parts.sink->take()) EXPECT_EQ(call.find("nan"), std::string::npos) << call;
    }
  }
}

// A slow speed made the edge angle 90 degrees or more (the tangent turned the
// pointer around, or never moved it) and a tiny one made it infinite (NaN).
// Every accepted speed keeps the direction of a turn, and a slower speed never
// moves the pointer further than a faster one.
TEST(AirLimits, EverySpeedKeepsTheDirectionOfATurn) {
  const double speeds[] = {std::numeric_limits<double>::denorm_min(), 1e-300, 1e-19, 0.25, 0.2778, 0.3,
                           0.3125, 0.5, 1, 2, 1e300, std::numeric_limits<double>::infinity()};
  double previous_right = 960;
  for (const double speed : speeds) {
    LogCapture log;
    EngineWithSink parts(speed);
    Engine& engine = *parts.engine;
    engine.steering = 1;
    // 10 degrees right and up: a restart puts output at the raw position.
    engine.air_sample(-1000, 1000, 100);
    const Point right_up = engine.output;
    engine.now = 2;
    engine.air_sample(1000, -1000, 200);  // 10 degrees left and down
    const Point left_down = engine.output;
    EXPECT_GT(right_up.x, 960) << speed;
    EXPECT_LT(right_up.y, 540) << speed;
    EXPECT_LT(left_down.x, 960) << speed;
    EXPECT_GT(left_down.y, 540) << speed;
    EXPECT_GE(right_up.x, previous_right) << speed;
    previous_right = right_up.x;
  }
}

}  // namespace
}  // namespace korvel::testing
