/*
 * Checks the pure helpers behind the X11 side of the pointer overlay with fixed inputs and
 * hand-worked results. The helpers covered read Xft.dpi from a resource string, parse the
 * desktop's scale variables, pick a DPI scale for a point from those settings and the named RandR
 * monitors, cut a disc into one-pixel rows, turn an alpha mask into rectangle runs, and scale
 * premultiplied channels.
 */
#include "pointer/linux/x11_facts.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace korvel {
namespace {

// The value must be the whole token once surrounding spaces, tabs and line endings are trimmed.
// Zero, negative, non-numeric, trailing text and infinity all give nullopt. The name must match
// exactly, so "Xft.dpiX" is another resource.
TEST(XftDpi, ReadsTheValueFromTheResourceString) {
  struct Case {
    std::string resources;
    std::optional<float> dpi;
  };
  const std::vector<Case> cases = {
      {"Xft.dpi:\t192\n", 192.0f},
      {"Xcursor.size: 24\nXft.antialias: 1\nXft.dpi:   120.5  \nXft.hinting: 1\n", 120.5f},
      {"Xft.dpi: 144", 144.0f},  // no line feed at the end
      {"Xft.dpi:\t96\r\n", 96.0f},
      {"", std::nullopt},
      {"Xft.antialias: 1\n", std::nullopt},
      {"Xft.dpiX: 200\n", std::nullopt},  // another resource
      {"Xft.dpi: 0\n", std::nullopt},
      {"Xft.dpi: -96\n", std::nullopt},
      {"Xft.dpi: large\n", std::nullopt},
      {"Xft.dpi: 96 dots\n", std::nullopt},
      {"Xft.dpi: inf\n", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(xft_dpi(c.resources), c.dpi) << c.resources;
}

TEST(DesktopScale, ReadsTheVariablesAndSkipsWhatIsNoScale) {
  // With all three inputs null, nothing is set and the per-screen list is empty.
  const DesktopScale none = desktop_scale(nullptr, nullptr, nullptr);
  EXPECT_FALSE(none.gdk || none.qt || !none.qt_screens.empty());
  // The per-screen list is split on ';' into name=value pairs with spaces trimmed. Empty entries,
  // "2" with no name, a zero value, an empty name and "x" are dropped, and the kept pairs stay in
  // order.
  const DesktopScale set = desktop_scale("2", " 1.5 ", "DP-1=1.25; HDMI-1 = 2;;2;eDP-1=0;=3;VGA-1=x");
  EXPECT_EQ(set.gdk, 2.0f);
  EXPECT_EQ(set.qt, 1.5f);
  EXPECT_EQ(set.qt_screens, (std::vector<std::pair<std::string, float>>{{"DP-1", 1.25f}, {"HDMI-1", 2.0f}}));
  // Each bad string is rejected for both the GDK and the Qt value: empty, zero, negative, words, a
  // trailing unit, nan and inf.
  for (const char* bad : {"", "0", "-1", "two", "2x", "nan", "inf"}) {
    EXPECT_FALSE(desktop_scale(bad, bad, nullptr).gdk) << bad;
    EXPECT_FALSE(desktop_scale(bad, bad, nullptr).qt) << bad;
  }
}

// The order checked here is: a per-monitor scale for the monitor at or nearest the point, times
// the Qt factor if one is set; then Xft.dpi/96; then the GDK value; then the Qt value; then 1. The
// result is clamped to kMinDpiScale..kMaxDpiScale, so 120 dpi gives 1.25, and 20 or 960 dpi hit
// the limits.
TEST(DpiScale, TheDesktopsSettingsNeverTheMonitorsPhysicalSize) {
  // Two monitors side by side, as RandR names them; a 55" television says nothing here.
  const std::vector<MonitorArea> monitors = {{{0, 0, 1920, 1080}, "DP-1"}, {{1920, 0, 3840, 2160}, "HDMI-1"}};
  // below_left lies under neither monitor, so the nearest one, DP-1, decides.
  const ScreenPoint left{100, 100}, right{2500, 100}, below_left{100, 1500};
  const DesktopScale none;
  const DesktopScale gdk{2.0f, std::nullopt, {}};
  const DesktopScale qt{std::nullopt, 1.5f, {}};
  const DesktopScale both{2.0f, 1.5f, {}};
  const DesktopScale per_monitor{std::nullopt, std::nullopt, {{"HDMI-1", 2.0f}}};
  // On HDMI-1 this gives 2 * 1.5 = 3; elsewhere the Qt factor of 1.5 applies alone.
  const DesktopScale per_monitor_times_qt{std::nullopt, 1.5f, {{"HDMI-1", 2.0f}}};
  struct Case {
    ScreenPoint point;
    std::optional<float> xft;
    DesktopScale desktop;
    float scale;
  };
  const Case cases[] = {
      {left, std::nullopt, none, 1.0f},  // nothing set: 1, whatever the size in millimetres
      {left, 120.0f, none, 1.25f},
      {left, 120.0f, both, 1.25f},       // Xft.dpi before the variables
      {left, std::nullopt, gdk, 2.0f},
      {left, std::nullopt, qt, 1.5f},
      {left, std::nullopt, both, 2.0f},  // GDK_SCALE before QT_SCALE_FACTOR
      // A scale the desktop sets per monitor counts on that monitor alone, before Xft.dpi.
      {right, 96.0f, per_monitor, 2.0f},
      {left, 96.0f, per_monitor, 1.0f},
      {left, std::nullopt, per_monitor, 1.0f},
      {below_left, std::nullopt, per_monitor, 1.0f},        // the nearest monitor is the left one
      {ScreenPoint{2500, 3000}, std::nullopt, per_monitor, 2.0f},
      {right, std::nullopt, per_monitor_times_qt, 3.0f},
      {left, std::nullopt, per_monitor_times_qt, 1.5f},
      // Clamped both ways.
      {left, 20.0f, none, kMinDpiScale},
      {left, 960.0f, none, kMaxDpiScale},
      {left, std::nullopt, DesktopScale{std::nullopt, 0.1f, {}}, kMinDpiScale},
      {right, std::nullopt, DesktopScale{std::nullopt, std::nullopt, {{"HDMI-1", 9.0f}}}, kMaxDpiScale},
  };
  for (const Case& c : cases) {
    EXPECT_FLOAT_EQ(dpi_scale_for(c.point, c.xft, c.desktop, monitors), c.scale)
        << c.point.x << "," << c.point.y << " xft " << c.xft.value_or(0);
  }
  // Without RandR monitors (or unnamed ones) only the global settings count.
  EXPECT_FLOAT_EQ(dpi_scale_for(right, std::nullopt, per_monitor, {}), 1.0f);
  // An unnamed monitor can match no per-monitor entry.
  EXPECT_FLOAT_EQ(dpi_scale_for(right, std::nullopt, per_monitor, std::vector<MonitorArea>{{{0, 0, 10, 10}, ""}}),
                  1.0f);
}

// Each row is one pixel high, lying between c.y - r and c.y + r - 1 in ascending order. Each is
// centred on c.x with an even width, the widest is 2r, and the summed area is within 2% of pi*r*r,
// or 4 pixels for small discs (radius 1: ideal 3.14, four pixels allowed).
TEST(DiscRows, CoverTheCircleOnceRowByRow) {
  for (int32_t radius : {1, 2, 7, 42, 300}) {
    const ScreenPoint c{500, 400};
    const auto rows = disc_rows(c, radius);
    ASSERT_FALSE(rows.empty());
    int64_t area = 0;
    int32_t widest = 0;
    for (size_t i = 0; i < rows.size(); ++i) {
      const ScreenRect& r = rows[i];
      EXPECT_EQ(r.height, 1);
      if (i > 0) {
        EXPECT_GT(r.y, rows[i - 1].y);  // one band per row, in order
      }
      EXPECT_GE(r.y, c.y - radius);
      EXPECT_LT(r.y, c.y + radius);
      // Symmetric about the centre, and inside the bounding square.
      EXPECT_EQ(c.x - r.x, r.x + r.width - c.x) << radius;
      EXPECT_GE(r.x, c.x - radius);
      area += r.width;
      widest = std::max(widest, r.width);
    }
    EXPECT_EQ(widest, 2 * radius);
    const double ideal = std::numbers::pi * radius * radius;
    EXPECT_NEAR(double(area), ideal, std::max(4.0, ideal * 0.02)) << radius;
  }
  // A zero or negative radius yields no rows.
  EXPECT_TRUE(disc_rows({10, 10}, 0).empty());
  EXPECT_TRUE(disc_rows({10, 10}, -5).empty());
}

// A pixel counts when its alpha is at least 128. Each row is scanned left to right, each maximal
// run gives {x, y, width, 1}, and the fully transparent row 1 gives nothing.
TEST(ShapeRuns, OneRectanglePerRunOfPixelsOfAtLeastHalfAlpha) {
  // 10 x 3 pixels.
  std::vector<uint8_t> bgra(10 * 3 * 4, 0);
  // BGRA layout: byte 3 of each four is alpha.
  auto alpha = [&](uint32_t col, uint32_t row, uint8_t a) { bgra[(row * 10 + col) * 4 + 3] = a; };
  for (uint32_t col : {0u, 1u, 2u}) alpha(col, 0, 255);
  alpha(3, 0, 127);  // just below half: outside
  alpha(5, 0, 128);  // exactly half: inside
  alpha(9, 0, 200);  // a run that ends at the right edge
  for (uint32_t col = 0; col < 10; ++col) alpha(col, 2, 255);
  const auto runs = shape_runs(bgra.data(), 10, 3);
  const std::vector<std::array<int32_t, 4>> expected = {{0, 0, 3, 1}, {5, 0, 1, 1}, {9, 0, 1, 1}, {0, 2, 10, 1}};
  ASSERT_EQ(runs.size(), expected.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    EXPECT_EQ((std::array<int32_t, 4>{runs[i].x, runs[i].y, runs[i].width, runs[i].height}), expected[i]) << i;
  }
}

// All 65536 pairs must equal (c*f + 127) / 255, the nearest rounding of c*f/255; for example 255 *
// 128 gives 32767 / 255 = 128. ASSERT stops at the first mismatch.
TEST(ScaleChannel, RoundsAsTheDivisionForEveryChannelAndFactor) {
  for (unsigned channel = 0; channel < 256; ++channel) {
    for (unsigned factor = 0; factor < 256; ++factor) {
      ASSERT_EQ(scale_channel(uint8_t(channel), uint8_t(factor)), (channel * factor + 127) / 255)
          << channel << " * " << factor;
    }
  }
}

// All four bytes, alpha included, are scaled alike. 255 leaves the pixels as they are, 0 clears
// them, and 128 halves them with the same rounding: 10 -> 5, 30 -> 15 and 40 -> 20.
TEST(ScalePixels, MultipliesEveryPremultipliedChannel) {
  const std::vector<uint8_t> in = {255, 128, 0, 255, 10, 20, 30, 40};
  std::vector<uint8_t> out;
  scale_pixels(in, 255, out);
  EXPECT_EQ(out, in);
  scale_pixels(in, 0, out);
  EXPECT_EQ(out, std::vector<uint8_t>(8, 0));
  scale_pixels(in, 128, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{128, 64, 0, 128, 5, 10, 15, 20}));
}

}  // namespace
}  // namespace korvel
