#pragma once
// Virtual input devices made through uinput: what each declares, its creation,
// and the events it sends.
#include <linux/input.h>

#include <cstdint>
#include <string>
#include <vector>

#include "output/linux/uinput_port.h"

namespace korvel {

struct AxisSetup {
  uint16_t code = 0;
  int32_t minimum = 0;
  int32_t maximum = 0;
  int32_t fuzz = 0;
  int32_t flat = 0;
};

struct DeviceSetup {
  std::string name;
  uint16_t bus = BUS_VIRTUAL;
  uint16_t vendor = 0;
  uint16_t product = 0;
  uint16_t version = 0;
  std::vector<uint16_t> keys;
  std::vector<uint16_t> relative;
  std::vector<AxisSetup> absolute;
};

// The absolute pointer over the whole desktop (0..65535, not a touch screen).
DeviceSetup pointer_setup();
// The relative mouse with both wheels in whole and high-resolution steps.
DeviceSetup mouse_setup();
// A keyboard with every key the remote can press.
DeviceSetup keyboard_setup();
// A wired Xbox 360 controller without force feedback.
DeviceSetup pad_setup();

// Declares the capabilities and the identity: 0, else the errno value of the
// first call that failed.
int declare_device(UinputPort& port, const DeviceSetup& setup);
// Declares and creates the device.
int create_device(UinputPort& port, const DeviceSetup& setup);
int destroy_device(UinputPort& port);

input_event make_event(uint16_t type, uint16_t code, int32_t value);

}  // namespace korvel
