/*
 * Runs the receiver's start-up in a fixed order. A requested firewall change replaces the whole
 * run. Otherwise the order is logging, the single-instance check, the session key, the engine with
 * its input sink, the Wi-Fi channel, the cursor hooks, the pointer overlay, Bluetooth and the
 * engine tick thread. The engine is held as a SharedEngine by these threads and the tray, and the
 * reads and changes made here take engine->lock. A BluetoothProblem is shared between the
 * channel's callback and the tray. With a tray, run_tray never returns; without one, the main
 * thread joins the tick.
 */
#include "app/startup.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>

#include "app/firewall_step.h"
#include "ble/bluetooth_start.h"
#include "output/desktop_start.h"
#include "pointer/pointer_start.h"
#include "tray/tray_start.h"
#include "base/log.h"
#include "base/log_setup.h"
#include "base/process.h"
#include "engine/engine.h"
#include "net/computer_name.h"
#include "net/local_addresses.h"
#include "net/udp_endpoint.h"
#include "output/print_sink.h"
#include "pointer/pointer_shared.h"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

// A key from --key is used as given. Otherwise one is drawn, and a failed draw ends the process,
// as there is no fallback key.
SessionKey session_key(const RunOptions& options) {
  if (options.key) return *options.key;
  auto drawn = random_session_key();
  if (auto* failure = std::get_if<RandomFailure>(&drawn)) {
    fatal_failure("the system has no random numbers (" + failure->text + ")");
  }
  return std::get<SessionKey>(drawn);
}

std::unique_ptr<InputSink> input_sink(const RunOptions& options) {
  // --print always prints, and the 16:9 shape applies only when --aspect is absent.
  if (options.print) return std::make_unique<PrintSink>(options.aspect.value_or(16.0 / 9.0));
  // The desktop back end runs the gamepad driver probe, which logs its own line.
  if (auto sink = make_desktop_sink(options.aspect)) return sink;
  log_line("Desktop input: not in this build. Printing what would happen instead.");
  return std::make_unique<PrintSink>(options.aspect.value_or(16.0 / 9.0));
}

// Opens the UDP port and starts "korvel-udp"; the bound port, or 0 when the channel is off.
uint16_t start_wifi(uint16_t wanted_port, const SharedEngine& engine, Clock::time_point start_time) {
  // A failure either to open the port or to start its thread turns the Wi-Fi channel off with port
  // 0, rather than ending start-up.
  auto opened = open_endpoint(wanted_port);
  std::optional<SocketError> error;
  uint16_t port = 0;
  if (auto* endpoint = std::get_if<UdpEndpoint>(&opened)) {
    port = endpoint->port;
    error = start_receiver(std::move(*endpoint), engine, start_time);
  } else {
    error = std::get<SocketError>(opened);
  }
  if (!error) return port;
  log_line("Wi-Fi channel off: can't open a UDP port (" + error->text + "). Bluetooth only.");
  return 0;
}

bool start_pointer(const SharedEngine& engine) {
  auto pointer = std::make_shared<PointerShared>();
  // Waits for the pointer thread's one report; the Engine lock is not held meanwhile.
  if (!start_big_pointer(pointer)) return false;
  // The pointer is attached only after the thread has reported, and under the lock, since the UDP
  // thread may already be using the engine.
  std::lock_guard guard(engine->lock);
  engine->engine.set_pointer(pointer);
  return true;
}

// What the tray shows about Bluetooth: the start's outcome, then what the
// channel's own thread says of later changes.
class BluetoothProblem {
 public:
  // Called after start_bluetooth returns a failure. The channel's callback may already have
  // recorded a newer state by then, and changed_ keeps that state from being overwritten by the
  // older failure.
  void start_failed(std::string problem) {
    std::lock_guard guard(lock_);
    // The channel may have come good already, between its failed start and this.
    if (!changed_) problem_ = std::move(problem);
  }
  void changed(std::optional<std::string> problem) {
    std::lock_guard guard(lock_);
    changed_ = true;
    problem_ = std::move(problem);
  }
  std::optional<std::string> get() const {
    std::lock_guard guard(lock_);
    return problem_;
  }

 private:
  mutable std::mutex lock_;
  bool changed_ = false;
  std::optional<std::string> problem_;
};

void start_bluetooth_channel(const SharedEngine& engine, Clock::time_point start_time, const BluetoothInputs& inputs,
                             const std::shared_ptr<BluetoothProblem>& problem) {
  // The callback records each later change, so the tray reads the latest state through get().
  const auto failure = start_bluetooth(engine, start_time, inputs,
                                       [problem](std::optional<std::string> now) { problem->changed(std::move(now)); });
  if (!failure) {
    log_line("Advertising over Bluetooth. Open Korvel on your iPhone or Apple Watch.");
    return;
  }
  std::string text = *failure + " (is Bluetooth on, and can this adapter act as a peripheral?)";
  log_line("Bluetooth is not available: " + text);
  log_line("Nothing can pair until it is. Still listening on Wi-Fi.");
  problem->start_failed(std::move(text));
}

}  // namespace

int run_receiver(const RunOptions& options) {
  if (options.firewall_change) return change_firewall(*options.firewall_change, options.background);
  setup_log_output(options.background);

  // Unavailable still runs, without the guard. Only AlreadyRunning hands over to the running
  // copy's tray and exits with 0.
  if (take_single_instance() == InstanceGuard::AlreadyRunning) {
    log_line("Korvel is already running.");
    ask_running_tray_to_welcome();
    return 0;
  }

  const SessionKey key = session_key(options);
  auto engine = std::make_shared<LockedEngine>(input_sink(options), key, options.speed);
  // The same start_time is passed to the UDP receiver, Bluetooth and the tick.
  const Clock::time_point start_time = Clock::now();

  const uint16_t port = start_wifi(options.port, engine, start_time);
  const std::string name = computer_name();
  bool gamepad_ready = false;
  {
    // The UDP thread may already be running with this engine, so even this read takes the lock.
    std::lock_guard guard(engine->lock);
    gamepad_ready = engine->engine.sink().gamepad_ready();
  }

  // The cursor hooks go in before the pointer overlay thread is started.
  reload_system_cursors();
  install_fatal_hook();
  install_console_handler();

  const bool pointer_ready = start_pointer(engine);

  log_line("Korvel receiver \"" + name + "\"");
  // Port 0 here means the Wi-Fi channel is off.
  log_line("Wi-Fi: UDP port " + std::to_string(port) + " on " + address_text(local_addresses()));

  const auto bluetooth_problem = std::make_shared<BluetoothProblem>();
  if (options.bluetooth) {
    start_bluetooth_channel(engine, start_time, {key, port, gamepad_ready, pointer_ready}, bluetooth_problem);
  }

  std::thread tick;
  try {
    // Creating a thread throws std::system_error on failure. Start-up has nothing to fall back on,
    // so it ends the process.
    tick = std::thread([engine, start_time] { run_tick(engine, start_time); });
  } catch (const std::system_error& e) {
    fatal_failure("can't start the engine tick thread (" + e.code().message() + ")");
  }

  if (options.tray) {
    // run_tray never returns, so the tick is left to run on its own.
    tick.detach();
    TrayStart start;
    start.computer_name = name;
    // Both callbacks hold shared pointers, so the problem record and the engine stay alive for the
    // tray; the summary is read under the engine lock.
    start.bluetooth_problem = [bluetooth_problem] { return bluetooth_problem->get(); };
    start.session_summary = [engine]() -> std::optional<SessionSummary> {
      std::lock_guard guard(engine->lock);
      return engine->engine.session_summary();
    };
    start.gamepad_ready = gamepad_ready;
    start.welcome = options.welcome;
    run_tray(std::move(start));
  }
  // Without a tray the main thread waits on the tick, which runs for the life of the process.
  tick.join();
  return 0;
}

}  // namespace korvel
