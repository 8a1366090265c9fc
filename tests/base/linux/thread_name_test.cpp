#include <pthread.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "base/thread_name.h"

namespace korvel {
namespace {

// The kernel keeps 15 bytes; a longer name is cut rather than refused.
TEST(ThreadName, IsTheKernelsNameCutTo15Bytes) {
  for (const std::string name : {"korvel-udp", "a-name-longer-than-fifteen"}) {
    std::string seen;
    std::thread([&] {
      name_current_thread(name);
      char buffer[32] = {};
      pthread_getname_np(pthread_self(), buffer, sizeof buffer);
      seen = buffer;
    }).join();
    EXPECT_EQ(seen, name.substr(0, 15));
  }
}

}  // namespace
}  // namespace korvel
