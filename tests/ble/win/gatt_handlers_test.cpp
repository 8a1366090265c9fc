// The three request handlers, called through their runtime interfaces with
// fake requests, sessions and buffers.
#include "ble/win/gatt_handlers.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>

#include "base/log.h"
#include "fake_runtime.h"
#include "output/print_sink.h"

namespace korvel {
namespace {

using fake::make;

// Two device ids that differ only in their last characters, standing for two phones.
constexpr wchar_t kPhoneA[] = L"BluetoothLE#BluetoothLE00:1a:7d:da:71:13-6c:4a:85:11:22:01";
constexpr wchar_t kPhoneB[] = L"BluetoothLE#BluetoothLE00:1a:7d:da:71:13-6c:4a:85:11:22:02";

// Encodes each wchar_t on its own as one to three UTF-8 bytes, so it covers only code units below
// 0x10000. For U+20AC it gives E2 82 AC.
std::vector<uint8_t> utf8(std::wstring_view text) {
  std::vector<uint8_t> out;
  for (wchar_t c : text) {
    if (c < 0x80) {
      out.push_back(uint8_t(c));
    } else if (c < 0x800) {
      out.push_back(uint8_t(0xC0 | (c >> 6))), out.push_back(uint8_t(0x80 | (c & 0x3F)));
    } else {
      out.push_back(uint8_t(0xE0 | (c >> 12))), out.push_back(uint8_t(0x80 | ((c >> 6) & 0x3F)));
      out.push_back(uint8_t(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

// A frame with just its header: flags, session id, sequence number.
std::vector<uint8_t> frame(uint32_t session, uint16_t seq = 1) {
  // Byte 0 is fixed, then the session id in bytes 1 to 4 and the sequence number in bytes 5 and 6,
  // low byte first. frame(0x1001) is 81 01 10 00 00 01 00.
  return {0x81, uint8_t(session), uint8_t(session >> 8), uint8_t(session >> 16), uint8_t(session >> 24),
          uint8_t(seq), uint8_t(seq >> 8)};
}

class Handlers : public ::testing::Test {
 protected:
  // Resets the shared stream log so reader and writer counts start at 0 in every test.
  void SetUp() override { fake::stream_log = {}; }

  // nullopt means no such session; an empty vector means a session with no link, as
  // arrive_over_wifi makes. It takes the engine lock the handlers use.
  std::optional<std::vector<uint8_t>> link_of(uint32_t session) {
    std::lock_guard guard(engine->lock);
    auto it = engine->engine.sessions.find(session);
    if (it == engine->engine.sessions.end()) return std::nullopt;
    return it->second.link.value_or(std::vector<uint8_t>{});
  }
  std::vector<uint32_t> session_ids() {
    std::lock_guard guard(engine->lock);
    std::vector<uint32_t> ids;
    for (const auto& [id, s] : engine->engine.sessions) ids.push_back(id);
    return ids;
  }
  // Feeds a frame with a link straight into the engine, bypassing the handlers, to set up
  // sessions.
  void arrive(uint32_t session, std::wstring_view link) {
    std::lock_guard guard(engine->lock);
    const std::vector<uint8_t> id = utf8(link);
    engine->engine.take_payload(frame(session), std::span<const uint8_t>(id), 1.0);
  }
  void arrive_over_wifi(uint32_t session) {
    std::lock_guard guard(engine->lock);
    // No link at all, unlike an empty one.
    engine->engine.take_payload(frame(session), std::nullopt, 1.0);
  }

  LogCapture log;
  SharedEngine engine = std::make_shared<LockedEngine>(std::make_unique<PrintSink>(16.0 / 9.0), SessionKey{}, 1.0);
  // The write handler shares the engine with these helpers and makes its DataReaders through the
  // fake factories.
  ComRef<abi::WriteRequestedHandler> write =
      make_write_handler(engine, std::chrono::steady_clock::now(), fake::factories);
};

TEST_F(Handlers, WrittenFrameReachesTheEngineWithTheLinkAndIsAnswered) {
  // With pending set, the request arrives 20 ms later on the Operation's thread. The link is
  // checked right after Invoke returns, so Invoke must wait for it. The two passes use different
  // session ids.
  for (bool pending : {false, true}) {  // request ready at once, or after a wait
    const uint32_t id = pending ? 0x2002 : 0x1001;
    auto request = make<fake::WriteRequest>(frame(id), abi::WriteWithResponse);
    auto args = make<fake::WriteArgs>(request, kPhoneA, S_OK, pending);
    EXPECT_EQ(write->Invoke(nullptr, args.get()), S_OK);
    EXPECT_EQ(link_of(id), utf8(kPhoneA)) << pending;
    EXPECT_EQ(request->responses, 1);
    EXPECT_EQ(args->deferral->completed, 1);
  }
}

// No Respond call for a write without response, but the deferral is still completed.
TEST_F(Handlers, WriteWithoutResponseGetsNoAnswer) {
  auto request = make<fake::WriteRequest>(frame(7), abi::WriteWithoutResponse);
  auto args = make<fake::WriteArgs>(request, kPhoneB);
  EXPECT_EQ(write->Invoke(nullptr, args.get()), S_OK);
  EXPECT_EQ(link_of(7), utf8(kPhoneB));
  EXPECT_EQ(request->responses, 0);
  EXPECT_EQ(args->deferral->completed, 1);
}

TEST_F(Handlers, ValueThatIsNoFrameIsDroppedButStillAnswered) {
  // Three values that are no frame: one too short, one empty, and a full header with session 0.
  // Each is still answered, and none creates a session.
  for (std::vector<uint8_t> value : {std::vector<uint8_t>{0x81, 1, 0}, std::vector<uint8_t>{}, frame(0)}) {
    auto request = make<fake::WriteRequest>(value, abi::WriteWithResponse);
    auto args = make<fake::WriteArgs>(request, kPhoneA);
    EXPECT_EQ(write->Invoke(nullptr, args.get()), S_OK);
    EXPECT_EQ(request->responses, 1);
    EXPECT_EQ(args->deferral->completed, 1);
  }
  EXPECT_TRUE(session_ids().empty());
  EXPECT_EQ(fake::stream_log.readers, 2);  // an empty value is not read
}

// Both writes go to session 0x77, with sequence numbers 1 then 2, first from phone A and then from
// phone B.
TEST_F(Handlers, SessionLinkFollowsTheLatestWriter) {
  for (const wchar_t* phone : {kPhoneA, kPhoneB}) {
    auto request = make<fake::WriteRequest>(frame(0x77, phone == kPhoneA ? 1 : 2), abi::WriteWithoutResponse);
    EXPECT_EQ(write->Invoke(nullptr, make<fake::WriteArgs>(request, phone).get()), S_OK);
  }
  EXPECT_EQ(link_of(0x77), utf8(kPhoneB));
}

// 4 threads each write 25 distinct session ids, every fifth of them pending, so 100 sessions must
// exist once all are joined.
TEST_F(Handlers, WritesFromManyThreadsAtOnceAllArrive) {
  std::vector<std::thread> threads;
  for (uint32_t t = 0; t < 4; ++t) {
    threads.emplace_back([this, t] {
      for (uint32_t i = 0; i < 25; ++i) {
        auto request = make<fake::WriteRequest>(frame(0x1000 * (t + 1) + i), abi::WriteWithResponse);
        auto args = make<fake::WriteArgs>(request, t % 2 ? kPhoneA : kPhoneB, S_OK, i % 5 == 0);
        EXPECT_EQ(write->Invoke(nullptr, args.get()), S_OK);
        EXPECT_EQ(args->deferral->completed, 1);
      }
    });
  }
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(session_ids().size(), 100u);
}

TEST_F(Handlers, LinkIdIsTheUtf8OfTheDeviceId) {
  // The id has non-ASCII characters, including one of three UTF-8 bytes, so the handler's
  // conversion is checked beyond ASCII.
  const std::wstring id = L"BluetoothLE#Gerät-\u20AC";
  auto request = make<fake::WriteRequest>(frame(9), abi::WriteWithResponse);
  EXPECT_EQ(write->Invoke(nullptr, make<fake::WriteArgs>(request, id).get()), S_OK);
  EXPECT_EQ(link_of(9), utf8(id));
}

TEST_F(Handlers, FailedWriteStepsReachNothingAndStillCompleteTheDeferral) {
  struct Case {
    const char* name;
    HRESULT request_error, session_error;
    bool read_fails;
  };
  // The failures are injected at three steps: getting the request, reading the session's device
  // id, and reading the value. Each must make Invoke fail with no response and no session, yet
  // complete the deferral once.
  for (const Case c : {Case{"request", E_FAIL, S_OK, false}, Case{"link id", S_OK, E_ACCESSDENIED, false},
                       Case{"value", S_OK, S_OK, true}}) {
    fake::stream_log.fail_read = c.read_fails;
    auto request = make<fake::WriteRequest>(frame(5), abi::WriteWithResponse);
    auto args = make<fake::WriteArgs>(request, kPhoneA, c.request_error, false, c.session_error);
    EXPECT_TRUE(FAILED(write->Invoke(nullptr, args.get()))) << c.name;
    EXPECT_EQ(args->deferral->completed, 1) << c.name;
    EXPECT_EQ(request->responses, 0) << c.name;
    EXPECT_TRUE(session_ids().empty()) << c.name;
  }
  // Null event arguments are accepted and do nothing.
  EXPECT_EQ(write->Invoke(nullptr, nullptr), S_OK);
}

class ReadHandlerTest : public Handlers {
 protected:
  // The pointer is ready and the gamepad is not, so the flags byte is 0x06.
  ReadRecordInputs inputs() {
    ReadRecordInputs in;
    in.key.fill(0x5A);
    in.port = 47816;
    in.pointer_ready = true;
    return in;
  }
  ComRef<abi::ReadRequestedHandler> read = make_read_handler(
      inputs(),
      ReadSources{[] { return std::vector<Ipv4Address>{{192, 168, 1, 5}, {10, 0, 0, 7}}; },
                  [] { return std::string("DESK"); }},
      fake::factories);

  // Each read must be answered once and its deferral completed once, even when the answer is
  // empty.
  std::vector<uint8_t> read_at(UINT32 offset) {
    auto request = make<fake::ReadRequest>(offset);
    auto args = make<fake::ReadArgs>(request, kPhoneA);
    EXPECT_EQ(read->Invoke(nullptr, args.get()), S_OK);
    EXPECT_EQ(request->answers, 1);
    EXPECT_EQ(args->deferral->completed, 1);
    return request->answer;
  }
};

TEST_F(ReadHandlerTest, AnswersTheRecordFromTheOffset) {
  const std::vector<uint8_t> whole = read_at(0);
  ASSERT_EQ(whole.size(), 50u);
  EXPECT_EQ(whole[2], 0x06);
  EXPECT_EQ(whole[37], 2);
  EXPECT_EQ(std::string(whole.begin() + 46, whole.end()), "DESK");
  // A read at offset 22 gets the record's tail from byte 22.
  EXPECT_EQ(read_at(22), std::vector<uint8_t>(whole.begin() + 22, whole.end()));
  EXPECT_TRUE(read_at(50).empty());
  EXPECT_TRUE(read_at(60).empty());
  // One DataWriter for each of the four reads, the empty answers included.
  EXPECT_EQ(fake::stream_log.writers, 4);
}

TEST_F(ReadHandlerTest, FailedReadGetsNoValueAndCompletesTheDeferral) {
  fake::stream_log.fail_activation = true;
  auto request = make<fake::ReadRequest>(0);
  auto args = make<fake::ReadArgs>(request, kPhoneA);
  // With activation refused, the handler returns that error and answers nothing.
  EXPECT_EQ(read->Invoke(nullptr, args.get()), REGDB_E_CLASSNOTREG);
  EXPECT_EQ(request->answers, 0);
  EXPECT_EQ(args->deferral->completed, 1);

  // The pending request fails with E_ABORT after its wait, and the handler returns that error.
  auto pending = make<fake::ReadArgs>(request, kPhoneA, E_ABORT, true);
  EXPECT_EQ(read->Invoke(nullptr, pending.get()), E_ABORT);
  EXPECT_EQ(pending->deferral->completed, 1);
  EXPECT_EQ(read->Invoke(nullptr, nullptr), S_OK);
}

class SubscribersTest : public Handlers {
 protected:
  void SetUp() override {
    Handlers::SetUp();
    // Four sessions: 0x10 on phone A, 0x20 and 0x30 on phone B, and 0x40 with no link.
    arrive(0x10, kPhoneA);
    arrive(0x20, kPhoneB);
    arrive(0x30, kPhoneB);
    arrive_over_wifi(0x40);
  }
  HRESULT change(fake::ClientList list) {
    // The characteristic is passed as the sender with null arguments, and the handler reads the
    // subscribed clients from it.
    return subscribers->Invoke(make<fake::Characteristic>(std::move(list)).get(), nullptr);
  }
  ComRef<abi::SubscribedClientsChangedHandler> subscribers = make_subscribers_handler(engine);
};

TEST_F(SubscribersTest, OnePhoneLeavingEndsOnlyItsSessions) {
  EXPECT_EQ(change({{kPhoneA, kPhoneB}}), S_OK);
  EXPECT_EQ(session_ids(), (std::vector<uint32_t>{0x10, 0x20, 0x30, 0x40}));
  // Only B's sessions, 0x20 and 0x30, end. The unlinked 0x40 stays.
  EXPECT_EQ(change({{kPhoneA}}), S_OK);
  EXPECT_EQ(session_ids(), (std::vector<uint32_t>{0x10, 0x40}));
}

TEST_F(SubscribersTest, LastSubscriberLeavingEndsEveryLinkedSession) {
  // Every session with a link ends; 0x40, which has none, stays.
  EXPECT_EQ(change({}), S_OK);
  EXPECT_EQ(session_ids(), (std::vector<uint32_t>{0x40}));
}

TEST_F(SubscribersTest, FailedStepKeepsTheLinksFoundSoFar) {
  // Stepping past phone A fails: A counts, B is not seen and its sessions end.
  EXPECT_EQ(change({{kPhoneA, kPhoneB}, 1}), fake::kChangedState);
  EXPECT_EQ(session_ids(), (std::vector<uint32_t>{0x10, 0x40}));
}

TEST_F(SubscribersTest, UnreadableLinkIdLeavesTheEngineAlone) {
  // Client 1's device id can't be read, so the call fails and no session ends, not even those of
  // phones missing from the list.
  EXPECT_EQ(change({{kPhoneA, kPhoneB}, SIZE_MAX, 1}), E_ACCESSDENIED);
  EXPECT_EQ(session_ids().size(), 4u);
  // A null sender is accepted and changes nothing.
  EXPECT_EQ(subscribers->Invoke(nullptr, nullptr), S_OK);
  EXPECT_EQ(session_ids().size(), 4u);
}

TEST_F(Handlers, HandlersAreAgileAndCounted) {
  ComRef<IAgileObject> agile;
  // The handler answers IAgileObject and IMarshal.
  ASSERT_EQ(write->QueryInterface(IID_IAgileObject, agile.put_void()), S_OK);
  ComRef<IUnknown> marshal;
  EXPECT_EQ(write->QueryInterface(IID_IMarshal, marshal.put_void()), S_OK);
  ComRef<IUnknown> unknown;
  ASSERT_EQ(write->QueryInterface(IID_IUnknown, unknown.put_void()), S_OK);
  // IUnknown gives the handler's own pointer, so identity checks hold.
  EXPECT_EQ(unknown.get(), static_cast<IUnknown*>(write.get()));
  ComRef<IUnknown> other;
  // A handler of another kind is refused.
  EXPECT_EQ(write->QueryInterface(abi::Iid<abi::ReadRequestedHandler>::value, other.put_void()), E_NOINTERFACE);
  agile = {};
  marshal = {};
  unknown = {};
  // With the three references from QueryInterface released, only `write` holds one, so AddRef
  // gives 2 and Release 1. Each successful QueryInterface therefore added exactly one reference.
  EXPECT_EQ(write->AddRef(), 2u);
  EXPECT_EQ(write->Release(), 1u);
}

}  // namespace
}  // namespace korvel
