/*
 * Exercises the D-Bus layer against a private dbus-daemon for each test: open_bus failures and
 * error texts, a BusThread that serves an exported object and runs posted work, and send_call
 * outcomes. BusAddress points both bus variables at the daemon, so either BusKind reaches it.
 * open_or_fail turns an open failure into a test failure, and send_on routes one call through the
 * bus thread and hands its outcome back through a promise. Each test constructs PrivateBus before
 * BusAddress, so the address exists before the variables are set, and the variables are unset
 * again as the test ends.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <future>
#include <string>
#include <thread>

#include "base/linux/bus_call.h"
#include "base/linux/bus_thread.h"
#include "base/linux/dbus.h"
#include "base/linux/private_bus.h"

namespace korvel::dbus {
namespace {

using namespace std::chrono_literals;

// Points both bus variables at one address for the life of the object.
class BusAddress {
 public:
  // The last argument 1 overwrites any value already set, so the test's address replaces whatever
  // the environment held.
  explicit BusAddress(const std::string& address) {
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    setenv("DBUS_SYSTEM_BUS_ADDRESS", address.c_str(), 1);
  }
  // Unsets rather than restores, so after the object ends neither variable is set, whatever it
  // held before.
  ~BusAddress() {
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("DBUS_SYSTEM_BUS_ADDRESS");
  }
};

// Returns null after recording a non-fatal failure with the open failure's text; callers either
// check the pointer or hand it straight to BusThread.
BusPtr open_or_fail(BusKind kind) {
  auto opened = open_bus(kind);
  if (auto* failure = std::get_if<OpenFailure>(&opened)) {
    ADD_FAILURE() << failure->text;
    return nullptr;
  }
  // The variant is not used again, so the pointer is moved out rather than copied.
  return std::move(std::get<BusPtr>(opened));
}

TEST(OpenBus, FailsAtOnceWithTheSystemsTextWhenNothingListens) {
  struct Case {
    BusKind kind;
    std::string address;
    std::string text;
  };
  // Both file-path cases expect the errno text of a missing path; the unknown transport has no
  // fixed text, so its empty string skips only the text check.
  const Case cases[] = {
      {BusKind::System, "unix:path=/nonexistent/korvel-bus", "No such file or directory (2)"},
      {BusKind::Session, "unix:path=/nonexistent/korvel-bus", "No such file or directory (2)"},
      {BusKind::Session, "no-such-transport:x=1", ""},
  };
  for (const auto& c : cases) {
    BusAddress env(c.address);
    const auto started = std::chrono::steady_clock::now();
    auto opened = open_bus(c.kind);
    ASSERT_TRUE(std::holds_alternative<OpenFailure>(opened)) << c.address;
    const auto& failure = std::get<OpenFailure>(opened);
    EXPECT_LT(failure.code, 0);
    if (!c.text.empty()) {
      EXPECT_EQ(failure.text, c.text);
    }
    // Bounds the whole open at 2 seconds, so an open that retries or waits for a listener fails
    // the test.
    EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
  }
}

// A default Error is unset and error_text gives a fixed text for it; name and message are joined
// by ": ", and a null message leaves the name alone.
TEST(OpenBus, ErrorTexts) {
  Error none;
  EXPECT_FALSE(none.is_set());
  EXPECT_EQ(error_text(none.get()), "unknown error");
  Error refused;
  sd_bus_error_set(refused.get(), "org.bluez.Error.Failed", "No agent");
  EXPECT_TRUE(refused.is_set());
  EXPECT_EQ(refused.name(), "org.bluez.Error.Failed");
  EXPECT_EQ(error_text(refused.get()), "org.bluez.Error.Failed: No agent");
  Error bare;
  sd_bus_error_set(bare.get(), "org.bluez.Error.Failed", nullptr);
  EXPECT_EQ(error_text(bare.get()), "org.bluez.Error.Failed");
  Error lines;
  // Newlines inside the message become single spaces and the trailing one is dropped: "No
  // such\nobject\n" comes back as "No such object".
  sd_bus_error_set(lines.get(), "org.freedesktop.DBus.Error.UnknownObject", "No such\nobject\n");
  EXPECT_EQ(error_text(lines.get()), "org.freedesktop.DBus.Error.UnknownObject: No such object");
}

// Reads one string argument and replies with it behind "echo "; a failed read returns its negative
// code, which sd-bus turns into an error reply.
int echo(sd_bus_message* call, void*, sd_bus_error*) {
  const char* text = nullptr;
  const int r = sd_bus_message_read(call, "s", &text);
  if (r < 0) {
    return r;
  }
  return sd_bus_reply_method_return(call, "s", (std::string("echo ") + text).c_str());
}

// One method, Echo, taking and returning a string; SD_BUS_VTABLE_UNPRIVILEGED lets callers without
// privileges invoke it.
const sd_bus_vtable echo_vtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Echo", "s", "s", echo, SD_BUS_VTABLE_UNPRIVILEGED),
    SD_BUS_VTABLE_END,
};

TEST(BusThread, ServesAnExportedObjectAndAsyncCallsWhileOthersCallIn) {
  testing::PrivateBus daemon;
  ASSERT_FALSE(daemon.address().empty());
  BusAddress env(daemon.address());

  // The server opens as the system bus and the client as the session bus; both reach the one
  // private daemon because BusAddress set both variables.
  BusThread server(open_or_fail(BusKind::System));
  SlotPtr object;
  // Exporting runs on the bus thread through run(), whose future yields the lambda's result: the
  // negative code from the export, else the result of the name request.
  const int exported = server
                           .run([&object](sd_bus* bus) {
                             sd_bus_slot* slot = nullptr;
                             int r = sd_bus_add_object_vtable(bus, &slot, "/korvel/test", "org.korvel.Test",
                                                              echo_vtable, nullptr);
                             // The slot is kept outside the lambda so the object stays exported
                             // after the lambda returns; it is reset only after stop() below.
                             object.reset(slot);
                             return r < 0 ? r : sd_bus_request_name(bus, "org.korvel.Test", 0);
                           })
                           .get();
  ASSERT_GE(exported, 0);

  // A blocking call from another connection on this thread: only a serving bus
  // thread can answer it.
  BusPtr client = open_or_fail(BusKind::Session);
  ASSERT_TRUE(client);
  Error error;
  sd_bus_message* raw = nullptr;
  ASSERT_GE(sd_bus_call_method(client.get(), "org.korvel.Test", "/korvel/test", "org.korvel.Test", "Echo",
                               error.get(), &raw, "s", "hi"),
            0)
      << error_text(error.get());
  // MessagePtr takes over the reply so that it is released when the test ends.
  MessagePtr reply(raw);
  const char* text = nullptr;
  ASSERT_GE(sd_bus_message_read(reply.get(), "s", &text), 0);
  EXPECT_STREQ(text, "echo hi");

  // An asynchronous call made on the bus thread completes through its callback.
  std::promise<std::string> owner;
  // The pending call's slot must outlive the lambda, because dropping it cancels the call before
  // the reply arrives.
  SlotPtr pending;
  server.post([&](sd_bus* bus) {
    sd_bus_slot* slot = nullptr;
    const int r = sd_bus_call_method_async(
        bus, &slot, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "GetNameOwner",
        [](sd_bus_message* m, void* data, sd_bus_error*) {
          const char* name = nullptr;
          // The promise comes back through the userdata pointer that was passed as &owner.
          auto* result = static_cast<std::promise<std::string>*>(data);
          // A reply whose string can't be read sets "error", so the future is set whenever the
          // callback runs.
          result->set_value(sd_bus_message_read(m, "s", &name) >= 0 ? name : "error");
          return 0;
        },
        &owner, "s", "org.korvel.Test");
    pending.reset(slot);
    if (r < 0) {
      // When the call could not be queued the callback does not run, so the promise is set here
      // and the wait below does not time out.
      owner.set_value("call failed");
    }
  });
  auto unique = owner.get_future();
  ASSERT_EQ(unique.wait_for(5s), std::future_status::ready);
  // rfind(":", 0) == 0 means the owner starts with ':', the form of a unique connection name.
  EXPECT_EQ(unique.get().rfind(":", 0), 0u);
  EXPECT_TRUE(server.connected());

  // Stops the thread before dropping the slots, so no bus-thread code is using them while they are
  // released.
  server.stop();
  object.reset();
  pending.reset();
}

TEST(BusThread, StopDropsQueuedWorkAndRefusesMore) {
  testing::PrivateBus daemon;
  BusAddress env(daemon.address());
  auto thread = std::make_unique<BusThread>(open_or_fail(BusKind::Session));
  // run() returns a future holding the lambda's value, so 7 comes back unchanged.
  EXPECT_EQ(thread->run([](sd_bus*) { return 7; }).get(), 7);
  // on_bus_thread is true inside work run by the thread and false on the test's own thread.
  EXPECT_TRUE(thread->run([&thread](sd_bus*) { return thread->on_bus_thread(); }).get());
  EXPECT_FALSE(thread->on_bus_thread());

  // Hold the bus thread until the later work is queued, then stop.
  std::promise<void> release;
  auto held = release.get_future().share();
  // The posted task blocks the bus thread on the shared future, so the later run() is queued
  // behind it and stop() begins while the queue is not empty.
  thread->post([held](sd_bus*) { held.wait(); });
  auto later = thread->run([](sd_bus*) { return 1; });
  // stop() gets its own thread because it waits for the blocked task; release comes 50 ms later,
  // once stop has had time to begin.
  std::thread stopper([&] { thread->stop(); });
  std::this_thread::sleep_for(50ms);
  release.set_value();
  stopper.join();
  // The dropped work's promise is destroyed unset, so get() throws future_error (a broken promise)
  // instead of returning 1.
  EXPECT_THROW(later.get(), std::future_error);
  // After stop, post refuses work and returns false; a second stop is still accepted.
  EXPECT_FALSE(thread->post([](sd_bus*) {}));
  thread->stop();
}

TEST(BusThread, NoticesTheBusGoingAwayAndStillRunsWork) {
  testing::PrivateBus daemon;
  BusAddress env(daemon.address());
  BusThread thread(open_or_fail(BusKind::Session));
  ASSERT_TRUE(thread.connected());
  // Ending the daemon closes the connection under the thread; the loop polls connected() every 10
  // ms for up to 10 seconds.
  daemon.stop();
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (thread.connected() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_FALSE(thread.connected());
  // Work still runs after the disconnect, and the call fails with a negative code instead of
  // leaving the future unready.
  auto answer = thread.run([](sd_bus* bus) {
    return sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                              "GetId", nullptr, nullptr, "");
  });
  ASSERT_EQ(answer.wait_for(5s), std::future_status::ready);
  EXPECT_LT(answer.get(), 0);
}

// Sends one call to the bus itself from the bus thread; the outcome and the
// reply's first string when it answered.
std::future<std::pair<CallOutcome, std::string>> send_on(BusThread& thread,
                                                         std::function<int(sd_bus*, sd_bus_message**)> build) {
  // The promise is shared because both the posted task and the reply callback hold it, and the
  // callback may run after send_on and the task have returned.
  auto result = std::make_shared<std::promise<std::pair<CallOutcome, std::string>>>();
  auto future = result->get_future();
  thread.post([build, result](sd_bus* bus) {
    sd_bus_message* raw = nullptr;
    // A failed build is recorded as a test failure.
    EXPECT_GE(build(bus, &raw), 0);
    MessagePtr call(raw);
    send_call(bus, call.get(), [result](const CallOutcome& outcome, sd_bus_message* reply) {
      const char* text = nullptr;
      // A missing reply, or one without a leading string, leaves the text empty while the outcome
      // is still delivered.
      if (reply && sd_bus_message_read(reply, "s", &text) < 0) text = nullptr;
      result->set_value({outcome, text ? text : ""});
    }, 2'000'000);
  });
  return future;
}

TEST(SendCall, AnswersErrorsUnsendableCallsAndAClosedConnectionAllComeBackOnce) {
  testing::PrivateBus daemon;
  BusAddress env(daemon.address());
  BusThread thread(open_or_fail(BusKind::Session));
  // Makes a call factory on the bus driver's path and interface, so only the destination and
  // member change between cases.
  const auto call = [](const char* destination, const char* member) {
    return [destination, member](sd_bus* bus, sd_bus_message** m) {
      return sd_bus_message_new_method_call(bus, m, destination, "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                            member);
    };
  };

  auto answered = send_on(thread, call("org.freedesktop.DBus", "GetId"));
  ASSERT_EQ(answered.wait_for(5s), std::future_status::ready);
  const auto [ok, id] = answered.get();
  EXPECT_TRUE(ok.answered);
  // The bus id is 32 characters long, which shows that the reply's string reached the future.
  EXPECT_EQ(id.size(), 32u);

  auto missing = send_on(thread, call("org.korvel.Nobody", "GetId"));
  ASSERT_EQ(missing.wait_for(5s), std::future_status::ready);
  // The daemon refuses an unknown destination: the call is not answered, and its error name is
  // given alone and again at the head of the error text.
  const CallOutcome refused = missing.get().first;
  EXPECT_FALSE(refused.answered);
  EXPECT_EQ(refused.error_name, "org.freedesktop.DBus.Error.ServiceUnknown");
  EXPECT_EQ(refused.error.rfind("org.freedesktop.DBus.Error.ServiceUnknown: ", 0), 0u) << refused.error;

  // A signal is no call: sd-bus won't send it as one.
  auto unsendable = send_on(thread, [](sd_bus* bus, sd_bus_message** m) {
    return sd_bus_message_new_signal(bus, m, "/org/korvel", "org.korvel.Test", "Nothing");
  });
  // With no reply, the outcome's text carries the failed send's errno as "Invalid argument (22)".
  EXPECT_EQ(unsendable.get().first.error, "can't send the call: Invalid argument (22)");

  // A peer that owns a name and never answers: the connection closes first.
  BusPtr silent = open_or_fail(BusKind::Session);
  // Owning the name makes the daemon route the call to this connection, which never reads its
  // messages, so no reply comes.
  ASSERT_GE(sd_bus_request_name(silent.get(), "org.korvel.Silent", 0), 0);
  auto pending = send_on(thread, call("org.korvel.Silent", "GetId"));
  // 300 ms without a result shows the call is still waiting and has not failed.
  ASSERT_EQ(pending.wait_for(300ms), std::future_status::timeout);
  // Stopping the thread closes its connection, and the pending call comes back once with a
  // Disconnected error instead of being lost.
  thread.stop();
  ASSERT_EQ(pending.wait_for(1s), std::future_status::ready);
  EXPECT_EQ(pending.get().first.error_name, "org.freedesktop.DBus.Error.Disconnected");
}

}  // namespace
}  // namespace korvel::dbus
