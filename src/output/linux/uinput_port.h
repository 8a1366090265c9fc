#pragma once
// The few calls a uinput device needs (ioctls and writes on /dev/uinput),
// behind an interface so that tests can record them.
#include <linux/input.h>

#include <cstddef>
#include <memory>
#include <span>
#include <string>
#include <variant>

namespace korvel {

class UinputPort {
 public:
  virtual ~UinputPort() = default;
  // Each call gives 0 on success, else the errno value.
  virtual int control(unsigned long request, unsigned long value) = 0;
  virtual int control_record(unsigned long request, const void* record, size_t size) = 0;
  virtual int write_events(std::span<const input_event> events) = 0;
};

// A port on an open file descriptor, closed with it (which removes its device).
class FdPort final : public UinputPort {
 public:
  explicit FdPort(int fd) : fd_(fd) {}
  ~FdPort() override;
  FdPort(const FdPort&) = delete;
  FdPort& operator=(const FdPort&) = delete;
  int control(unsigned long request, unsigned long value) override;
  int control_record(unsigned long request, const void* record, size_t size) override;
  int write_events(std::span<const input_event> events) override;

 private:
  int fd_;
};

// /dev/uinput opened for writing, or the errno value.
std::variant<std::unique_ptr<UinputPort>, int> open_uinput();

// Why /dev/uinput can't be used, and how to fix it, for log lines.
std::string uinput_problem(int error);

}  // namespace korvel
