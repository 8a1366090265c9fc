/*
 * Fills a DeviceSetup for each of four virtual devices and turns a setup into uinput ioctls. It
 * declares event types and codes first, then axis ranges, then the identity. create_device issues
 * UI_DEV_CREATE only after all of those succeed. The first failing call's errno ends the sequence
 * and is returned.
 */
#include "output/linux/uinput_device.h"

#include <linux/uinput.h>

#include <algorithm>
#include <cstring>

#include "output/linux/keymap_lookup.h"

namespace korvel {

DeviceSetup pointer_setup() {
  DeviceSetup s;
  s.name = "Korvel pointer";
  s.keys = {BTN_LEFT, BTN_RIGHT};
  // The 0..65535 range matches the injector's scaling of a desktop fraction: 0.5 becomes 32768.
  s.absolute = {{ABS_X, 0, 65535, 0, 0}, {ABS_Y, 0, 65535, 0, 0}};
  return s;
}

DeviceSetup mouse_setup() {
  DeviceSetup s;
  s.name = "Korvel mouse";
  s.keys = {BTN_LEFT, BTN_RIGHT};
  // Both whole and high-resolution wheel codes are declared because the injector sends both in one
  // report.
  s.relative = {REL_X, REL_Y, REL_WHEEL, REL_HWHEEL, REL_WHEEL_HI_RES, REL_HWHEEL_HI_RES};
  return s;
}

DeviceSetup keyboard_setup() {
  DeviceSetup s;
  s.name = "Korvel keyboard";
  // The layout may put a character on any key an X keycode can name (8 to 255).
  for (uint16_t code = KEY_ESC; code <= kLastLayoutKey; ++code) s.keys.push_back(code);
  return s;
}

DeviceSetup pad_setup() {
  DeviceSetup s;
  s.name = "Microsoft X-Box 360 pad";
  // Unlike the other devices, the pad carries a USB bus and a fixed vendor, product and version
  // instead of BUS_VIRTUAL and zeros.
  s.bus = BUS_USB;
  s.vendor = 0x045E;
  s.product = 0x028E;
  s.version = 0x0110;
  s.keys = {BTN_SOUTH, BTN_EAST, BTN_X, BTN_Y, BTN_TL, BTN_TR, BTN_SELECT, BTN_START, BTN_MODE, BTN_THUMBL, BTN_THUMBR};
  // Sticks span signed 16 bits with fuzz 16 and flat 128, triggers span 0..255, and each hat axis
  // spans -1..1.
  s.absolute = {{ABS_X, -32768, 32767, 16, 128}, {ABS_Y, -32768, 32767, 16, 128},
                {ABS_RX, -32768, 32767, 16, 128}, {ABS_RY, -32768, 32767, 16, 128},
                {ABS_Z, 0, 255, 0, 0}, {ABS_RZ, 0, 255, 0, 0},
                {ABS_HAT0X, -1, 1, 0, 0}, {ABS_HAT0Y, -1, 1, 0, 0}};
  return s;
}

int declare_device(UinputPort& port, const DeviceSetup& setup) {
  int error = 0;
  // Once a call has failed, later calls are skipped, so the first errno survives and no further
  // ioctls reach the port.
  auto call = [&](unsigned long request, unsigned long value) {
    if (error == 0) error = port.control(request, value);
  };
  if (!setup.keys.empty()) call(UI_SET_EVBIT, EV_KEY);
  for (uint16_t key : setup.keys) call(UI_SET_KEYBIT, key);
  if (!setup.relative.empty()) call(UI_SET_EVBIT, EV_REL);
  for (uint16_t rel : setup.relative) call(UI_SET_RELBIT, rel);
  if (!setup.absolute.empty()) call(UI_SET_EVBIT, EV_ABS);
  for (const AxisSetup& axis : setup.absolute) {
    call(UI_SET_ABSBIT, axis.code);
    // Stops before UI_ABS_SETUP, whose result would overwrite the failed UI_SET_ABSBIT error.
    if (error != 0) break;
    uinput_abs_setup abs{};
    abs.code = axis.code;
    abs.absinfo.minimum = axis.minimum;
    abs.absinfo.maximum = axis.maximum;
    abs.absinfo.fuzz = axis.fuzz;
    abs.absinfo.flat = axis.flat;
    // A failure here makes the next pass skip its call and break, so the loop still ends on the
    // first error.
    error = port.control_record(UI_ABS_SETUP, &abs, sizeof abs);
  }
  if (error != 0) return error;
  uinput_setup dev{};
  dev.id.bustype = setup.bus;
  dev.id.vendor = setup.vendor;
  dev.id.product = setup.product;
  dev.id.version = setup.version;
  // dev is zero-initialised and at most UINPUT_MAX_NAME_SIZE-1 bytes are copied, so even a
  // truncated name stays terminated.
  std::strncpy(dev.name, setup.name.c_str(), UINPUT_MAX_NAME_SIZE - 1);
  return port.control_record(UI_DEV_SETUP, &dev, sizeof dev);
}

int create_device(UinputPort& port, const DeviceSetup& setup) {
  const int error = declare_device(port, setup);
  return error != 0 ? error : port.control(UI_DEV_CREATE, 0);
}

int destroy_device(UinputPort& port) { return port.control(UI_DEV_DESTROY, 0); }

input_event make_event(uint16_t type, uint16_t code, int32_t value) {
  input_event e{};
  e.type = type;
  e.code = code;
  e.value = value;
  return e;
}

}  // namespace korvel
