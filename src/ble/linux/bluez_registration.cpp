/*
 * Registers the GATT application and then the advertisement through chains of asynchronous BlueZ
 * calls, where each answer's callback starts the next step and the chain ends in one done call.
 * Bus signals and the advertisement's Release call lost to clear state and try_again to register
 * again. busy_ and again_ fold the events that arrive during an attempt into one follow-up
 * attempt, and attempt_ marks the answers of earlier attempts as stale.
 */
#include "ble/linux/bluez_registration.h"

#include <cstring>
#include <utility>
#include <variant>

#include "base/linux/bus_call.h"
#include "base/log.h"
#include "ble/linux/adapter_choice.h"

namespace korvel {
namespace {

using Done = std::function<void(const RegistrationOutcome&)>;

constexpr const char* kObjectManager = "org.freedesktop.DBus.ObjectManager";

// A call to BlueZ; with an object, it names it and an empty options dictionary.
int bluez_call(sd_bus* bus, const std::string& path, const char* interface, const char* member, const char* object,
               dbus::MessagePtr& message) {
  sd_bus_message* raw = nullptr;
  int r = sd_bus_message_new_method_call(bus, &raw, "org.bluez", path.c_str(), interface, member);
  // Ownership passes to `message` before the append, so the call is freed on every path, failure
  // included.
  message.reset(raw);
  if (r >= 0 && object) r = sd_bus_message_append(raw, "oa{sv}", object, 0);
  return r;
}

// Errors that say BlueZ or its adapter isn't there (any more): a wait, not a refusal.
bool gone(const dbus::CallOutcome& outcome) {
  // These say the name, object or method isn't on the bus; any other error is taken as a refusal,
  // which doesn't wait for BlueZ to come back.
  for (const char* name : {"org.freedesktop.DBus.Error.ServiceUnknown", "org.freedesktop.DBus.Error.NameHasNoOwner",
                           "org.freedesktop.DBus.Error.UnknownObject", "org.freedesktop.DBus.Error.UnknownMethod"}) {
    if (outcome.error_name == name) return true;
  }
  return false;
}

// For "/org/bluez/hci0" this gives "hci0"; a path without a slash gives itself, since npos + 1
// wraps to 0.
std::string short_name(const std::string& path) { return path.substr(path.rfind('/') + 1); }

bool names_adapter(sd_bus_message* signal) {
  // InterfacesAdded carries a{sa{sv}}, InterfacesRemoved as: only the names matter.
  const bool added = std::strcmp(sd_bus_message_get_member(signal), "InterfacesAdded") == 0;
  if (sd_bus_message_enter_container(signal, 'a', added ? "{sa{sv}}" : "s") < 0) return false;
  for (;;) {
    // For InterfacesAdded a zero from enter_container marks the end of the array; for
    // InterfacesRemoved the read below does, so both end false when no Adapter1 is named.
    if (added && sd_bus_message_enter_container(signal, 'e', "sa{sv}") <= 0) return false;
    const char* interface = nullptr;
    if (sd_bus_message_read(signal, "s", &interface) <= 0) return false;
    if (std::strcmp(interface, "org.bluez.Adapter1") == 0) return true;
    if (added && (sd_bus_message_skip(signal, "a{sv}") < 0 || sd_bus_message_exit_container(signal) < 0)) {
      return false;
    }
  }
}

}  // namespace

BluezRegistration::BluezRegistration(GattApplication& application, Advertisement& advertisement,
                                     uint64_t call_timeout_us, std::function<void(std::optional<std::string>)> changed)
    : application_object_(application),
      advertisement_object_(advertisement),
      call_timeout_us_(call_timeout_us),
      changed_(std::move(changed)) {}

void BluezRegistration::start(sd_bus* bus, Done done) {
  busy_ = true;
  register_all(bus, [this, bus, done](const RegistrationOutcome& outcome) {
    busy_ = false;
    // Waiting for BlueZ or an adapter: the first registration is said when it comes.
    registered_before_ = !outcome.failure;
    if (outcome.failure && outcome.waiting) lost_ = true;
    done(outcome);
    // Something came or went while the start was under way.
    if ((!outcome.failure || outcome.waiting) && std::exchange(again_, false)) try_again(bus);
  });
}

void BluezRegistration::register_all(sd_bus* bus, Done done) {
  // The chain captures attempt_: if it is 3 and BlueZ leaves, lost makes it 4, and the late reply
  // ends as "went away meanwhile" with waiting set instead of marking anything registered.
  const uint64_t attempt = attempt_;
  // With the application still registered (only the advertisement was released), listing and
  // adapter choice are skipped and adapter_ is reused.
  if (application_) return register_advertisement(bus, attempt, std::move(done));
  dbus::MessagePtr call;
  if (const int r = bluez_call(bus, "/", kObjectManager, "GetManagedObjects", nullptr, call); r < 0) {
    return done({"can't ask BlueZ: " + dbus::errno_text(r)});
  }
  auto listed = [this, bus, attempt, done](const dbus::CallOutcome& outcome, sd_bus_message* reply) {
    if (attempt != attempt_) return done({"BlueZ went away meanwhile", true});
    if (!outcome.answered) {
      if (gone(outcome)) return done({"no org.bluez on the system bus: is bluetoothd running?", true});
      return done({"BlueZ didn't list its objects: " + outcome.error});
    }
    std::vector<AdapterState> adapters;
    if (const int r = read_adapters(reply, adapters); r < 0) {
      return done({"BlueZ's object list doesn't parse: " + dbus::errno_text(r)});
    }
    const auto chosen = choose_adapter(std::move(adapters));
    // No suitable adapter is a wait: an adapter appearing or being switched on calls try_again
    // later.
    if (const auto* none = std::get_if<NoAdapter>(&chosen)) return done({none->reason, true});
    // Only this owner of org.bluez may use the characteristics from now on.
    const char* sender = sd_bus_message_get_sender(reply);
    application_object_.set_bluez(sender ? sender : "");

    const std::string adapter = std::get<std::string>(chosen);
    dbus::MessagePtr call;
    const int r = bluez_call(bus, adapter, "org.bluez.GattManager1", "RegisterApplication", kApplicationPath, call);
    if (r < 0) return done({"can't ask BlueZ: " + dbus::errno_text(r)});
    // Asynchronous: BlueZ reads the application's objects before it answers.
    dbus::send_call(bus, call.get(), [this, bus, attempt, adapter, done](const dbus::CallOutcome& outcome,
                                                                         sd_bus_message*) {
      if (attempt != attempt_) return done({"BlueZ went away meanwhile", true});
      // gone() decides between a wait and a refusal; an UnknownObject error for a vanished
      // adapter, for instance, is a wait.
      if (!outcome.answered) return done({"BlueZ refused the GATT service: " + outcome.error, gone(outcome)});
      application_ = true;
      adapter_ = adapter;
      register_advertisement(bus, attempt, done);
    }, call_timeout_us_);
  };
  dbus::send_call(bus, call.get(), std::move(listed), call_timeout_us_);
}

void BluezRegistration::register_advertisement(sd_bus* bus, uint64_t attempt, Done done) {
  if (advertising_) return done({});
  dbus::MessagePtr call;
  const int r =
      bluez_call(bus, adapter_, "org.bluez.LEAdvertisingManager1", "RegisterAdvertisement", kAdvertisementPath, call);
  if (r < 0) return done({"can't ask BlueZ: " + dbus::errno_text(r)});
  dbus::send_call(bus, call.get(), [this, attempt, done](const dbus::CallOutcome& outcome, sd_bus_message*) {
    if (attempt != attempt_) return done({"BlueZ went away meanwhile", true});
    if (!outcome.answered) return done({"BlueZ refused the advertisement: " + outcome.error, gone(outcome)});
    advertising_ = true;
    done({});
  }, call_timeout_us_);
}

void BluezRegistration::lost(const std::string& why, bool everything) {
  const bool had = application_ || advertising_;
  advertising_ = false;
  // A full loss also forgets the application and its adapter and bumps attempt_, so every pending
  // answer turns stale; a partial loss (the advertisement's Release) keeps the application on its
  // adapter.
  if (everything) {
    ++attempt_;
    application_ = false;
    adapter_.clear();
  }
  // lost_ makes each loss reported once: further losses before the return say nothing, and
  // try_again clears it when it reports the return.
  if (!had || lost_) return;
  lost_ = true;
  log_line("Bluetooth: lost (" + why + ").");
  changed_("lost (" + why + ")");
}

void BluezRegistration::try_again(sd_bus* bus) {
  if (registered()) return;
  if (busy_) {
    again_ = true;
    return;
  }
  busy_ = true;
  register_all(bus, [this, bus](const RegistrationOutcome& outcome) {
    busy_ = false;
    if (!outcome.failure) {
      // The return is reported only after a reported loss or a waiting start; a retry that follows
      // a refusal and succeeds stays silent.
      if (std::exchange(lost_, false)) {
        log_line(std::exchange(registered_before_, true)
                     ? "Bluetooth: registered again on " + short_name(adapter_) + "."
                     : "Bluetooth: registered on " + short_name(adapter_) + ". Advertising over Bluetooth.");
        changed_(std::nullopt);
      }
    } else if (!outcome.waiting) {
      log_line("Bluetooth: can't register again (" + *outcome.failure + ").");
    }
    // Events that arrived during this attempt get exactly one more attempt, however many there
    // were.
    if (std::exchange(again_, false)) try_again(bus);
  });
}

int BluezRegistration::owner_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  const char* name = nullptr;
  const char* old_owner = nullptr;
  const char* new_owner = nullptr;
  if (sd_bus_message_read(signal, "sss", &name, &old_owner, &new_owner) < 0) return 0;
  auto& registration = *static_cast<BluezRegistration*>(self);
  // A non-empty old owner means bluetoothd left and a non-empty new owner means one arrived; a
  // direct handover carries both, so everything is dropped and then registered again with the new
  // owner.
  if (old_owner && *old_owner) registration.lost("BlueZ left the system bus", true);
  if (new_owner && *new_owner) registration.try_again(sd_bus_message_get_bus(signal));
  return 0;
}

int BluezRegistration::adapter_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  // An adapter switched on may serve where none did.
  static_cast<BluezRegistration*>(self)->try_again(sd_bus_message_get_bus(signal));
  return 0;
}

int BluezRegistration::objects_changed(sd_bus_message* signal, void* self, sd_bus_error*) {
  auto& registration = *static_cast<BluezRegistration*>(self);
  const char* path = nullptr;
  // The path is read first, then names_adapter consumes the interface list; signals that name no
  // Adapter1 are ignored.
  if (sd_bus_message_read(signal, "o", &path) < 0 || !names_adapter(signal)) return 0;
  const bool added = std::strcmp(sd_bus_message_get_member(signal), "InterfacesAdded") == 0;
  if (!added) {
    if (registration.adapter_ != path) return 0;
    registration.lost("the adapter " + short_name(path) + " went away", true);
  }
  // Another adapter may serve while this one is away.
  registration.try_again(sd_bus_message_get_bus(signal));
  return 0;
}

int BluezRegistration::watch(sd_bus* bus) {
  // The match rules filter on the bus side: NameOwnerChanged only for org.bluez, ObjectManager
  // signals only from it, and PropertiesChanged only for Adapter1 under /org/bluez.
  const dbus::SignalWatch watches[] = {
      {"type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',member='NameOwnerChanged',"
       "arg0='org.bluez'",
       owner_changed},
      {"type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesAdded'",
       objects_changed},
      {"type='signal',sender='org.bluez',interface='org.freedesktop.DBus.ObjectManager',member='InterfacesRemoved'",
       objects_changed},
      {"type='signal',sender='org.bluez',path_namespace='/org/bluez',interface='org.freedesktop.DBus.Properties',"
       "member='PropertiesChanged',arg0='org.bluez.Adapter1'",
       adapter_changed},
  };
  advertisement_object_.on_release([this](sd_bus_message* call) {
    // Release is honoured only from the owner recorded when the adapter was chosen; a call from
    // any other sender is ignored here.
    if (!application_object_.from_bluez(call)) return;
    // Only the advertisement is lost, so try_again registers it again on the same adapter without
    // listing objects.
    lost("BlueZ released the advertisement", false);
    try_again(sd_bus_message_get_bus(call));
  });
  return dbus::watch_signals(bus, watches, this, slots_);
}

}  // namespace korvel
