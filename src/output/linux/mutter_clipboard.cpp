/*
 * Types text through mutter's remote desktop clipboard. enable must come first: it subscribes to
 * the session's selection signals and enables the clipboard. paste saves the user's text when it
 * can, offers its own, presses paste, serves each SelectionTransfer for the whole wait, then
 * offers the user's text again. owner_changed follows what other programs offer and clears ours_;
 * transfer writes serving_ into the pipe mutter hands over. The callbacks run only while the bus
 * is processed, which here is in process_until.
 */
#include "output/linux/mutter_clipboard.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/log.h"

namespace korvel {
namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kText = "text/plain;charset=utf-8";
// How long the other end of a clipboard pipe may keep us waiting.
constexpr auto kReadLimit = std::chrono::milliseconds(500);

// The mime types and whether the session owns the selection, out of the a{sv} of SelectionOwnerChanged.
std::vector<std::string> mime_types(sd_bus_message* m, bool* session_is_owner) {
  std::vector<std::string> out;
  if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0) return out;
  while (sd_bus_message_enter_container(m, 'e', "sv") > 0) {
    const char* key = nullptr;
    if (sd_bus_message_read(m, "s", &key) < 0) break;
    const std::string name = key ? key : "";
    // Only a variant of signature (as) is read for mime-types.
    if (name == "mime-types" && sd_bus_message_enter_container(m, 'v', "(as)") > 0) {
      // mutter 43 sends the list inside a structure.
      const char* type = nullptr;
      if (sd_bus_message_enter_container(m, 'r', "as") > 0) {
        if (sd_bus_message_enter_container(m, 'a', "s") > 0) {
          while (sd_bus_message_read(m, "s", &type) > 0) out.emplace_back(type);
          sd_bus_message_exit_container(m);
        }
        sd_bus_message_exit_container(m);
      }
      sd_bus_message_exit_container(m);
    } else if (name == "session-is-owner") {
      int owner = 0;
      // The boolean is read into an int, as sd-bus requires.
      sd_bus_message_read(m, "v", "b", &owner);
      *session_is_owner = owner != 0;
    } else {
      sd_bus_message_skip(m, "v");
    }
    // Leaves each dictionary entry, whichever branch read it.
    sd_bus_message_exit_container(m);
  }
  return out;
}

// Handles what arrives on the bus until the deadline.
void process_until(sd_bus* bus, Clock::time_point deadline) {
  for (;;) {
    // Dispatches every queued message, which runs owner_changed and transfer.
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    const auto left = std::chrono::duration_cast<std::chrono::microseconds>(deadline - Clock::now());
    // Waits for the next message until the deadline; a wait error also ends it.
    if (left.count() <= 0 || sd_bus_wait(bus, left.count()) < 0) return;
  }
}

}  // namespace

std::optional<std::string> MutterClipboard::enable(sd_bus* bus, const std::string& session) {
  // Every piece of state is reset, so nothing carries over from a previous session.
  session_ = session;
  offered_.clear();
  ours_ = false;
  user_text_.reset();
  sd_bus_slot* slot = nullptr;
  // The matches are kept in slots so that they can be dropped when enabling fails.
  sd_bus_match_signal(bus, &slot, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "SelectionOwnerChanged",
                      owner_changed, this);
  owner_slot_.reset(slot);
  slot = nullptr;
  sd_bus_match_signal(bus, &slot, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "SelectionTransfer", transfer,
                      this);
  transfer_slot_.reset(slot);
  dbus::Error error;
  // The trailing 0 sends an empty options dictionary.
  if (sd_bus_call_method(bus, kMutterRemoteDesktop, session.c_str(), kMutterRemoteSession, "EnableClipboard", error.get(), nullptr,
                         "a{sv}", 0) < 0) {
    // With the slots gone, paste refuses to run for this session.
    owner_slot_.reset();
    transfer_slot_.reset();
    return "EnableClipboard: " + dbus::error_text(error.get());
  }
  return std::nullopt;
}

int MutterClipboard::owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto* c = static_cast<MutterClipboard*>(self);
  bool ours = false;
  auto types = mime_types(signal, &ours);
  // The offer came from this session, so the tracked state is kept.
  if (ours) return 0;  // our own offer
  // Another program copied: the user's clipboard is theirs again.
  c->ours_ = false;
  c->user_text_.reset();
  c->offered_ = std::move(types);
  return 0;
}

int MutterClipboard::transfer(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto* c = static_cast<MutterClipboard*>(self);
  const char* type = nullptr;
  uint32_t serial = 0;
  // The signal carries the requested mime type and a serial that SelectionWrite and
  // SelectionWriteDone must repeat.
  if (sd_bus_message_read(signal, "su", &type, &serial) < 0) return 0;
  sd_bus* bus = sd_bus_message_get_bus(signal);
  bool written = false;
  // Only UTF-8 text is served; any other type gets a done with failure.
  if (type && std::strcmp(type, kText) == 0) {
    sd_bus_message* raw = nullptr;
    dbus::Error error;
    if (sd_bus_call_method(bus, kMutterRemoteDesktop, c->session_.c_str(), kMutterRemoteSession, "SelectionWrite", error.get(),
                           &raw, "u", serial) >= 0) {
      dbus::MessagePtr reply(raw);
      int fd = -1;
      if (sd_bus_message_read(reply.get(), "h", &fd) >= 0 && fd >= 0) {
        // The pipe doesn't block: a long text waits for room, a little at a time.
        const std::string& text = c->serving_;
        size_t at = 0;
        while (at < text.size()) {
          const ssize_t n = write(fd, text.data() + at, text.size() - at);
          if (n > 0) {
            at += static_cast<size_t>(n);
            continue;
          }
          pollfd room{fd, POLLOUT, 0};
          // The loop stops on a zero write, on an error other than EAGAIN, or when no room appears
          // within 500 ms.
          if (n == 0 || errno != EAGAIN || poll(&room, 1, static_cast<int>(kReadLimit.count())) <= 0) break;
        }
        written = at == text.size();
      }
    }  // the reply closes the descriptor: the reader sees the end
  }
  // Mutter is always told the transfer is over, with success only when all of serving_ was
  // written.
  sd_bus_call_method(bus, kMutterRemoteDesktop, c->session_.c_str(), kMutterRemoteSession, "SelectionWriteDone", nullptr, nullptr,
                     "ub", serial, written ? 1 : 0);
  return 0;
}

bool MutterClipboard::offer(sd_bus* bus) {
  dbus::Error error;
  // The options are a one-entry dictionary whose mime-types list holds only kText.
  const int r = sd_bus_call_method(bus, kMutterRemoteDesktop, session_.c_str(), kMutterRemoteSession, "SetSelection", error.get(),
                                   nullptr, "a{sv}", 1, "mime-types", "as", 1, kText);
  if (r < 0) return false;
  ours_ = true;
  return true;
}

std::optional<std::string> MutterClipboard::read_user_text(sd_bus* bus) {
  // Text is read only when the current owner offers UTF-8 text.
  if (std::find(offered_.begin(), offered_.end(), kText) == offered_.end()) return std::nullopt;
  sd_bus_message* raw = nullptr;
  dbus::Error error;
  if (sd_bus_call_method(bus, kMutterRemoteDesktop, session_.c_str(), kMutterRemoteSession, "SelectionRead", error.get(), &raw,
                         "s", kText) < 0) {
    return std::nullopt;
  }
  dbus::MessagePtr reply(raw);
  int fd = -1;
  // The descriptor belongs to the reply, which stays alive for the whole read loop.
  if (sd_bus_message_read(reply.get(), "h", &fd) < 0 || fd < 0) return std::nullopt;
  std::string text;
  const auto deadline = Clock::now() + kReadLimit;
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    pollfd ready{fd, POLLIN, 0};
    // The whole read shares one 500 ms deadline; running out of time discards any partial text.
    if (left <= 0 || poll(&ready, 1, static_cast<int>(left)) <= 0) return std::nullopt;
    char buffer[4096];
    const ssize_t n = read(fd, buffer, sizeof buffer);
    if (n < 0) return std::nullopt;
    // End of file means the writer has finished, so the text is complete.
    if (n == 0) return text;
    text.append(buffer, static_cast<size_t>(n));
  }
}

bool MutterClipboard::paste(sd_bus* bus, const std::string& text, const std::function<void()>& press_paste,
                            std::chrono::milliseconds wait) {
  // Without a successful enable there are no signals to serve transfers with.
  if (!owner_slot_) return false;
  // While the clipboard is still ours, the user_text_ saved earlier is kept, so the typed text is
  // never saved as the user's own.
  if (!ours_) {
    user_text_ = read_user_text(bus);
    // Logged only when something was offered but none of it could be read as text.
    if (!user_text_ && !offered_.empty()) {
      log_line("Desktop input: the clipboard holds no text, so it can't be put back after typing through it.");
    }
  }
  // serving_ holds what transfer writes for each request.
  serving_ = text;
  if (!offer(bus)) return false;
  press_paste();
  // The flush sends the queued messages before the wait begins.
  sd_bus_flush(bus);
  // Readers besides the pasting application (mutter's own clipboard keeper) ask too, so the
  // text is served for the whole wait rather than to the first reader only.
  process_until(bus, Clock::now() + wait);
  // The user's text is offered again, and the result of that offer is not checked; since ours_
  // stays true, user_text_ is not read again next time.
  if (user_text_) {
    serving_ = *user_text_;
    offer(bus);
  }
  return true;
}

}  // namespace korvel
