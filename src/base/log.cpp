/*
 * Sends every log line under one process-wide lock, either to standard output or, while a
 * LogCapture is registered, into that capture's list.
 */
#include "base/log.h"

#include <mutex>
#include <string>

#include "base/log_output.h"

namespace korvel {
namespace {

std::mutex& output_lock() {
  // A function-local static is built on first use, whatever the order of static initialisation.
  static std::mutex lock;
  return lock;
}

LogCapture* capture = nullptr;  // guarded by output_lock

}  // namespace

void log_line(std::string_view text) {
  // The line is built before taking the lock, so the lock is held only for the output.
  std::string line;
  line.reserve(text.size() + 1);
  line.append(text);
  line.push_back('\n');
  std::lock_guard guard(output_lock());
  if (capture) {
    // Captured lines keep the text without the line feed.
    capture->lines_.emplace_back(text);
    return;
  }
  write_standard_output(line);
}

LogCapture::LogCapture() {
  std::lock_guard guard(output_lock());
  capture = this;
}

LogCapture::~LogCapture() {
  std::lock_guard guard(output_lock());
  capture = nullptr;
}

std::vector<std::string> LogCapture::lines() const {
  std::lock_guard guard(output_lock());
  return lines_;
}

void LogCapture::clear() {
  std::lock_guard guard(output_lock());
  lines_.clear();
}

}  // namespace korvel
