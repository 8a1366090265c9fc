#pragma once
// The one logging operation: whole lines, from any thread.
#include <string>
#include <string_view>
#include <vector>

namespace korvel {

void log_line(std::string_view text);

// While one lives, log lines go to it instead of standard output (tests).
class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;
  std::vector<std::string> lines() const;
  void clear();

 private:
  friend void log_line(std::string_view text);
  std::vector<std::string> lines_;
};

}  // namespace korvel
