/*
 * Tests the tray icon helpers: status_icon_pixmaps renders the mark at each size in
 * status_icon_sizes and reorders its RGBA bytes to ARGB, dark_panel decides the panel theme from a
 * colour-scheme value, and menu_label escapes underscores.
 */
#include "tray/status_icon.h"

#include <gtest/gtest.h>

#include "tray/mark.h"

namespace korvel {
namespace {

TEST(StatusIcon, PixmapsAtEachSizeAreTheMarkInArgbOrder) {
  const auto pixmaps = status_icon_pixmaps(true, true);
  ASSERT_EQ(pixmaps.size(), std::size(status_icon_sizes));
  for (size_t k = 0; k < pixmaps.size(); ++k) {
    const IconPixmap& p = pixmaps[k];
    const int size = status_icon_sizes[k];
    ASSERT_EQ(p.width, size);
    ASSERT_EQ(p.height, size);
    const MarkImage mark = render_mark(size, true, true);
    ASSERT_EQ(p.argb.size(), mark.rgba.size());
    // Each RGBA quadruple becomes alpha, red, green, blue.
    for (size_t i = 0; i < mark.rgba.size(); i += 4) {
      ASSERT_EQ(p.argb[i], mark.rgba[i + 3]) << "alpha first, at size " << size;
      ASSERT_EQ(p.argb[i + 1], mark.rgba[i]);
      ASSERT_EQ(p.argb[i + 2], mark.rgba[i + 1]);
      ASSERT_EQ(p.argb[i + 3], mark.rgba[i + 2]);
    }
  }
  // The dot's centre at 48 px: opaque, in the dark theme's dot colour.
  const IconPixmap& big = pixmaps.back();
  // Row 0.203*48 truncates to 9 and column 0.865*48 to 41, so the byte offset is (9*48+41)*4 =
  // 1892.
  const size_t centre = (static_cast<size_t>(0.203 * 48) * 48 + static_cast<size_t>(0.865 * 48)) * 4;
  EXPECT_EQ(std::vector<uint8_t>(big.argb.begin() + centre, big.argb.begin() + centre + 4),
            (std::vector<uint8_t>{255, 242, 243, 247}));
}

TEST(StatusIcon, ConnectingRecoloursOnlyTheArc) {
  const auto waiting = status_icon_pixmaps(false, true);
  const auto connected = status_icon_pixmaps(true, true);
  EXPECT_NE(waiting[0].argb, connected[0].argb);
  for (size_t i = 0; i < waiting[0].argb.size(); i += 4) {
    // Byte i is alpha, so equal alpha everywhere means the shape is unchanged.
    EXPECT_EQ(waiting[0].argb[i], connected[0].argb[i]) << "same shape and alpha";
  }
}

TEST(StatusIcon, OnlyALightPreferenceMeansALightPanel) {
  struct Case {
    uint32_t color_scheme;
    bool dark;
  };
  // Only 2 gives a light panel; 0, 1, 3 and the largest value all read as dark.
  const Case cases[] = {{0, true}, {1, true}, {2, false}, {3, true}, {0xFFFFFFFF, true}};
  for (const Case& c : cases) EXPECT_EQ(dark_panel(c.color_scheme), c.dark) << c.color_scheme;
}

TEST(StatusIcon, UnderscoresAreDoubled) {
  // Each underscore is doubled, so a double underscore becomes four.
  EXPECT_EQ(menu_label("Korvel on my_desk__7"), "Korvel on my__desk____7");
  EXPECT_EQ(menu_label("Quit Korvel"), "Quit Korvel");
}

}  // namespace
}  // namespace korvel
