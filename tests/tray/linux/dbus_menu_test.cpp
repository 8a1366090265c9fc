// The menu object as a panel calls it, on a private bus: layouts of the whole
// menu and of one item, property filters, clicks (single and grouped), unknown
// ids, and a check mark changed from outside.
#include "tray/linux/dbus_menu.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/linux/bus_thread.h"
#include "base/linux/private_bus.h"

namespace korvel {
namespace {

constexpr char iface[] = "com.canonical.dbusmenu";

using Properties = std::map<std::string, std::string>;

// Reads an a{sv} whose values are strings, booleans or numbers, as text.
Properties read_properties(sd_bus_message* m) {
  Properties props;
  // The outer array must open; each dict entry then gives a name and a variant whose contained
  // type is peeked first, because that signature decides which read to do.
  EXPECT_GE(sd_bus_message_enter_container(m, 'a', "{sv}"), 0);
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* name = nullptr;
    sd_bus_message_read(m, "s", &name);
    const char* type = nullptr;
    sd_bus_message_peek_type(m, nullptr, &type);
    sd_bus_message_enter_container(m, 'v', type);
    std::string value;
    if (std::string(type) == "s") {
      const char* s = nullptr;
      sd_bus_message_read(m, "s", &s);
      value = s;
    } else if (std::string(type) == "b") {
      int b = 0;
      sd_bus_message_read(m, "b", &b);
      value = b ? "true" : "false";
    } else {
      int32_t i = 0;
      sd_bus_message_read(m, "i", &i);
      value = std::to_string(i);
    }
    // Two exits, first the variant and then the dict entry, so the next enter_container starts at
    // the next entry and not inside this one.
    sd_bus_message_exit_container(m);
    sd_bus_message_exit_container(m);
    props[name] = value;
  }
  // Leaving the array puts the message at whatever follows it, which read_node needs to reach the
  // children.
  sd_bus_message_exit_container(m);
  return props;
}

// One (ia{sv}av) layout entry with its properties as text and its children in order; id -1 marks a
// node never read, as layout() returns when there is no reply.
struct Node {
  int32_t id = -1;
  Properties props;
  std::vector<Node> children;
};

Node read_node(sd_bus_message* m) {
  Node node;
  // Each child is a variant wrapping the same struct type, so children are read by recursion; the
  // two exits below leave the children array and then the struct.
  EXPECT_GE(sd_bus_message_enter_container(m, 'r', "ia{sv}av"), 0);
  sd_bus_message_read(m, "i", &node.id);
  node.props = read_properties(m);
  sd_bus_message_enter_container(m, 'a', "v");
  while (sd_bus_message_enter_container(m, 'v', "(ia{sv}av)") > 0) {
    node.children.push_back(read_node(m));
    sd_bus_message_exit_container(m);
  }
  sd_bus_message_exit_container(m);
  sd_bus_message_exit_container(m);
  return node;
}

// A private bus daemon with two connections: the client calls from the test thread, while the
// server connection and the DbusMenu on it live on a BusThread.
class DbusMenuTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(daemon_.address().empty());
    ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon_.address().c_str(), 1);
    client_ = open();
    dbus::BusPtr server = open();
    ASSERT_TRUE(client_ && server);
    const char* unique = nullptr;
    // The server's unique name is the destination of every call, so no well-known name has to be
    // requested.
    sd_bus_get_unique_name(server.get(), &unique);
    server_name_ = unique;
    thread_ = std::make_unique<dbus::BusThread>(std::move(server));
    // The menu is built on the bus thread, where menu_ is used; get() waits, so the menu exists
    // before served() is asked.
    thread_->run([this](sd_bus* bus) {
           // Both callbacks run on the bus thread: build reads sign_in_ under the lock, and each
           // command is appended under the same lock.
           menu_ = std::make_unique<DbusMenu>(bus, [this] { return build(); },
                                              [this](uint32_t command) {
                                                std::lock_guard guard(lock_);
                                                commands_.push_back(command);
                                              });
         }).get();
    // No call is made until the menu reports it is served.
    ASSERT_TRUE(thread_->run([this](sd_bus*) { return menu_->served(); }).get());
  }

  void TearDown() override {
    // The menu is destroyed on the bus thread before that thread goes; thread_ is null if SetUp
    // stopped before creating it.
    if (thread_) thread_->run([this](sd_bus*) { menu_.reset(); }).get();
    thread_.reset();
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
  }

  // Gives the connection, or nullptr when open_bus returns its other alternative, so SetUp's check
  // fails.
  static dbus::BusPtr open() {
    auto opened = dbus::open_bus(dbus::BusKind::Session);
    if (auto* bus = std::get_if<dbus::BusPtr>(&opened)) return std::move(*bus);
    return nullptr;
  }

  // The same inputs each time except sign_in_, so a changed check mark is the only difference
  // between builds.
  std::vector<MenuItem> build() {
    std::lock_guard guard(lock_);
    MenuInputs in;
    in.computer_name = "my_desk";
    in.start_at_sign_in = sign_in_;
    in.gamepad_ready = true;
    return menu_items(in);
  }

  // Calls a method; the reply, or the error's name in `error`.
  dbus::MessagePtr call(const char* method, std::string& error, const char* types, auto... args) {
    sd_bus_message* reply = nullptr;
    dbus::Error e;
    sd_bus_call_method(client_.get(), server_name_.c_str(), menu_object_path, iface, method, e.get(), &reply, types,
                       args...);
    error = e.name();
    return dbus::MessagePtr(reply);
  }

  Node layout(int32_t parent, int32_t depth, uint32_t* revision = nullptr, const char* only = nullptr) {
    std::string error;
    // GetLayout takes a parent id, a depth and an array of property names: a count of 0 asks for
    // every property, and 1 plus `only` asks for just that one.
    auto reply = only ? call("GetLayout", error, "iias", parent, depth, 1, only)
                      : call("GetLayout", error, "iias", parent, depth, 0);
    EXPECT_EQ(error, "");
    // A failed call gives a default Node with id -1.
    if (!reply) return {};
    uint32_t rev = 0;
    // The reply holds the revision first, then the layout struct.
    sd_bus_message_read(reply.get(), "u", &rev);
    if (revision) *revision = rev;
    return read_node(reply.get());
  }

  // A copy under the lock, since commands are appended on the bus thread.
  std::vector<uint32_t> commands() {
    std::lock_guard guard(lock_);
    return commands_;
  }

  // Declared first, so the daemon outlives the connections, the thread and the menu, which are
  // destroyed in reverse order.
  korvel::testing::PrivateBus daemon_;
  dbus::BusPtr client_;
  std::string server_name_;
  std::unique_ptr<dbus::BusThread> thread_;
  std::unique_ptr<DbusMenu> menu_;  // used on the bus thread only
  std::mutex lock_;
  bool sign_in_ = true;             // guarded by lock_
  std::vector<uint32_t> commands_;  // guarded by lock_
};

TEST_F(DbusMenuTest, LayoutOfTheWholeMenuOneItemAndOnlyTheAskedProperties) {
  const Node root = layout(0, -1);
  EXPECT_EQ(root.id, 0);
  EXPECT_EQ(root.props, (Properties{{"children-display", "submenu"}}));
  ASSERT_EQ(root.children.size(), 9u);
  // The label's underscore comes back doubled, the access-key escaping of the menu label.
  EXPECT_EQ(root.children[0].props, (Properties{{"label", "Korvel on my__desk"}, {"enabled", "false"}}));
  EXPECT_EQ(root.children[2].props, (Properties{{"type", "separator"}}));
  EXPECT_EQ(root.children[3].props,
            (Properties{{"label", "Start at sign-in"}, {"toggle-type", "checkmark"}, {"toggle-state", "1"}}));
  // Item ids are 1-based positions in the built list; 0 is the root.
  for (size_t i = 0; i < root.children.size(); ++i) EXPECT_EQ(root.children[i].id, static_cast<int32_t>(i + 1));

  EXPECT_TRUE(layout(0, 0).children.empty()) << "depth 0: the root alone";
  // Id 9 is the ninth and last item, asked for alone.
  const Node one = layout(9, -1);
  EXPECT_EQ(one.id, 9);
  EXPECT_EQ(one.props, (Properties{{"label", "Quit Korvel"}}));
  // Filtered to "label", the checkmark item loses its toggle properties.
  EXPECT_EQ(layout(0, -1, nullptr, "label").children[3].props, (Properties{{"label", "Start at sign-in"}}));

  std::string error;
  // No item has id 99, so the call fails.
  call("GetLayout", error, "iias", 99, -1, 0);
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.InvalidArgs");
  // Id 4 is children[3], the sign-in item; its toggle-state arrives as an integer inside a
  // variant.
  auto value = call("GetProperty", error, "is", 4, "toggle-state");
  int32_t state = -1;
  ASSERT_TRUE(value);
  sd_bus_message_read(value.get(), "v", "i", &state);
  EXPECT_EQ(state, 1);
  call("GetProperty", error, "is", 4, "no-such-property");
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.InvalidArgs");
}

TEST_F(DbusMenuTest, OnlyClicksOnActiveItemsRunTheirCommand) {
  std::string error;
  call("Event", error, "isvu", 4, "clicked", "i", 0, 0u);
  EXPECT_EQ(error, "");
  // A greyed item, a non-click event and a separator are all ignored without an error.
  call("Event", error, "isvu", 1, "clicked", "i", 0, 0u);  // greyed
  call("Event", error, "isvu", 6, "hovered", "i", 0, 0u);  // not a click
  call("Event", error, "isvu", 3, "clicked", "i", 0, 0u);  // separator
  EXPECT_EQ(error, "");
  // Only an unknown id is an error, and it runs nothing.
  call("Event", error, "isvu", 42, "clicked", "i", 0, 0u);
  EXPECT_EQ(error, "org.freedesktop.DBus.Error.InvalidArgs");
  EXPECT_EQ(commands(), (std::vector<uint32_t>{menu_start_at_sign_in}));

  // Two events packed as an array of (isvu); the reply lists the ids that were not found.
  auto reply = call("EventGroup", error, "a(isvu)", 2, 9, "clicked", "i", 0, 0u, 77, "clicked", "i", 0, 0u);
  ASSERT_TRUE(reply) << error;
  const int32_t* unknown = nullptr;
  size_t size = 0;
  sd_bus_message_read_array(reply.get(), 'i', reinterpret_cast<const void**>(&unknown), &size);
  // The size is counted in bytes, so this means one id, 77, while the click on 9 still ran Quit.
  ASSERT_EQ(size, sizeof(int32_t));
  EXPECT_EQ(unknown[0], 77);
  EXPECT_EQ(commands(), (std::vector<uint32_t>{menu_start_at_sign_in, menu_quit}));
}

TEST_F(DbusMenuTest, AChangeFromOutsideShowsBeforeTheMenuOpens) {
  uint32_t first = 0;
  layout(0, -1, &first);
  std::string error;
  auto reply = call("AboutToShow", error, "i", 0);
  int need_update = -1;
  ASSERT_TRUE(reply);
  sd_bus_message_read(reply.get(), "b", &need_update);
  // Nothing changed since the layout was read, so no update is needed.
  EXPECT_EQ(need_update, 0);

  {
    std::lock_guard guard(lock_);
    sign_in_ = false;  // the user removed the autostart entry by hand
  }
  // The next build sees sign_in_ false, so the menu reports a needed update, a raised revision and
  // the checkmark off.
  reply = call("AboutToShow", error, "i", 0);
  ASSERT_TRUE(reply);
  sd_bus_message_read(reply.get(), "b", &need_update);
  EXPECT_EQ(need_update, 1);
  uint32_t second = 0;
  EXPECT_EQ(layout(0, -1, &second).children[3].props.at("toggle-state"), "0");
  EXPECT_GT(second, first);
}

}  // namespace
}  // namespace korvel
