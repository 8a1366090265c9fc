/*
 * Wraps a /dev/uinput file descriptor in the port interface. Each ioctl and write is turned into 0
 * or the errno value, and the descriptor is closed when the port is destroyed. uinput_problem
 * turns those errno values into advice for the log.
 */
#include "output/linux/uinput_port.h"

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvel {

FdPort::~FdPort() { ::close(fd_); }

int FdPort::control(unsigned long request, unsigned long value) {
  return ::ioctl(fd_, request, value) < 0 ? errno : 0;
}

// The size is not used; the ioctl receives the record's address directly.
int FdPort::control_record(unsigned long request, const void* record, size_t) {
  return ::ioctl(fd_, request, record) < 0 ? errno : 0;
}

int FdPort::write_events(std::span<const input_event> events) {
  const size_t size = events.size_bytes();
  const ssize_t written = ::write(fd_, events.data(), size);
  if (written < 0) return errno;
  // A write that succeeds but is short is reported as EIO.
  return static_cast<size_t>(written) == size ? 0 : EIO;
}

std::variant<std::unique_ptr<UinputPort>, int> open_uinput() {
  // O_NONBLOCK keeps event writes from blocking the caller, and O_CLOEXEC keeps child processes
  // from inheriting the descriptor.
  const int fd = ::open("/dev/uinput", O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return errno;
  return std::make_unique<FdPort>(fd);
}

std::string uinput_problem(int error) {
  // ENOENT and ENODEV both mean the device node or its module is absent.
  if (error == ENOENT || error == ENODEV) {
    return "/dev/uinput is missing: load the module with `sudo modprobe uinput`";
  }
  if (error == EACCES || error == EPERM) {
    return "no permission for /dev/uinput: add the udev rule from the README and sign in again";
  }
  return "/dev/uinput: " + std::string(std::strerror(error)) + " (" + std::to_string(error) + ")";
}

}  // namespace korvel
