#pragma once
// Counts the heap allocations (operator new) made on this thread while one
// lives. The test program replaces the global operator new to do so.
#include <cstddef>

namespace korvel::test {

class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;
  size_t count() const;
};

}  // namespace korvel::test
