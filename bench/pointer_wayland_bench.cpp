// One pass of the big pointer's overlay on a real Wayland compositor with the layer
// shell ($WAYLAND_DISPLAY, e.g. a headless sway whose output has scale 2) at size 8:
// with the find rings running, each pass renders the sprite, composes and commits the
// output's frame; without them, a pointer that moves every pass only changes where the
// sprite is composed. Unlike the X11 pass nothing is replaced: each pass waits for the
// frame callback of what it committed as it does in the receiver (at most 120 passes a
// second), so the wall time per pass is the output's frame. Beside the receiver's CPU time per pass the
// benchmark reports the compositor's (counter compositor_ms, read from /proc for the
// process at the other end of the socket) and the passes per second reached.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <variant>

#include "base/linux/wayland_connection.h"
#include "pointer/linux/wayland_overlay.h"
#include "pointer/sent_position.h"
#include "pointer_pass_bench.h"

namespace {

// The compositor's process: the peer of a connection of our own.
std::optional<pid_t> compositor_pid() {
  auto opened = korvel::WaylandConnection::open();
  auto* connection = std::get_if<std::unique_ptr<korvel::WaylandConnection>>(&opened);
  if (!connection) return std::nullopt;
  ucred peer{};
  socklen_t size = sizeof peer;
  if (getsockopt((*connection)->fd(), SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0) return std::nullopt;
  return peer.pid;
}

// User and system CPU time of a process in seconds; none when it can't be read.
std::optional<double> cpu_seconds(pid_t pid) {
  std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const auto close = text.rfind(')');  // the name in parentheses may hold spaces
  if (close == std::string::npos) return std::nullopt;
  std::istringstream fields(text.substr(close + 1));
  std::string field;
  double ticks = 0;
  for (int i = 0; i < 13 && fields >> field; ++i) {
    if (i == 11 || i == 12) ticks += std::stod(field);  // utime, stime
  }
  return ticks / double(sysconf(_SC_CLK_TCK));
}

// Arguments: the style, and whether the find rings run.
void BM_PointerPassWayland(benchmark::State& state) {
  auto made = korvel::make_wayland_overlay();
  if (auto* reason = std::get_if<std::string>(&made)) {
    state.SkipWithError(("needs a Wayland compositor with the layer shell: " + *reason).c_str());
    return;
  }
  korvel::PointerPasses passes(*std::get<std::unique_ptr<korvel::OverlaySystem>>(made),
                               korvel::PointerStyle(state.range(0)), state.range(1) != 0);
  int32_t step = 0;
  const auto pass = [&] {
    // Where the receiver put the pointer (layout pixels): one pixel further each pass.
    step = (step + 1) % 400;
    korvel::note_sent_position({250 + step, 200});
    passes.run();
  };
  // The surfaces configured and their buffers made before the count starts.
  for (int i = 0; i < 30; ++i) pass();
  const std::optional<pid_t> compositor = compositor_pid();
  const std::optional<double> before = compositor ? cpu_seconds(*compositor) : std::nullopt;
  for (auto _ : state) pass();
  const std::optional<double> after = compositor ? cpu_seconds(*compositor) : std::nullopt;
  korvel::forget_sent_position();
  if (before && after) {
    state.counters["compositor_ms"] =
        benchmark::Counter((*after - *before) * 1000, benchmark::Counter::kAvgIterations);
  }
  state.counters["passes_per_s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
// A fixed count: 5 s a case at 120 passes a second.
BENCHMARK(BM_PointerPassWayland)
    ->Args({0, 1})
    ->Args({3, 1})
    ->Args({3, 0})
    ->Iterations(600)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
