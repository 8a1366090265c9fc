#include "output/linux/session_gate.h"

#include <gtest/gtest.h>
#include <linux/input-event-codes.h>

#include <string>
#include <vector>

#include "base/log.h"

namespace korvel {
namespace {

struct Recorder final : Injector {
  std::vector<std::string>* calls;
  explicit Recorder(std::vector<std::string>* out) : calls(out) {}
  std::optional<ScreenSize> screen() override { return ScreenSize{800, 600}; }
  void point(double, double) override { calls->push_back("point"); }
  void move(int32_t, int32_t) override { calls->push_back("move"); }
  void strokes(std::span<const KeyStroke> strokes) override {
    std::string line = "keys";
    for (const KeyStroke& k : strokes) line += " " + std::to_string(k.code) + (k.down ? "+" : "-");
    calls->push_back(line);
  }
  void wheel(int32_t, int32_t) override { calls->push_back("wheel"); }
  void text(std::u32string) override { calls->push_back("text"); }
};

TEST(SessionGate, PausedItLetsGoOfWhatIsHeldAndDropsEverythingUntilResumed) {
  std::vector<std::string> calls;
  SessionGate gate(std::make_unique<Recorder>(&calls));
  LogCapture log;
  const KeyStroke press[] = {{KEY_LEFTSHIFT, true}, {KEY_A, true}, {BTN_LEFT, true}, {KEY_A, false}, {KEY_B, true}};
  gate.strokes(press);
  calls.clear();
  gate.set_active(false);
  gate.set_active(false);
  EXPECT_EQ(calls, std::vector<std::string>{"keys 48- 272- 42-"});  // newest first
  gate.point(0.5, 0.5);
  gate.move(1, 1);
  gate.wheel(120, 0);
  gate.text(U"a");
  const KeyStroke up[] = {{KEY_B, false}};
  gate.strokes(up);
  EXPECT_EQ(calls.size(), 1u);
  EXPECT_EQ(gate.screen()->width, 800);
  gate.set_active(true);
  gate.point(0.5, 0.5);
  gate.strokes(up);
  EXPECT_EQ(calls, (std::vector<std::string>{"keys 48- 272- 42-", "point", "keys 48-"}));
  EXPECT_EQ(log.lines(), (std::vector<std::string>{
                             "Desktop input: another login session is in front; input is paused and nothing is held.",
                             "Desktop input: this login session is in front again; input resumes."}));
}

}  // namespace
}  // namespace korvel
