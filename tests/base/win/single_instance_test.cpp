// The guard against a copy that denies access to its mutex, as one running
// elevated does to a standard user's copy.
#include <windows.h>
#include <sddl.h>

#include <gtest/gtest.h>

#include "base/process.h"

namespace korvel {
namespace {

TEST(SingleInstance, MutexThatDeniesAccessMeansAlreadyRunning) {
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  // An empty access list: nobody may open it.
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(L"D:", SDDL_REVISION_1, &descriptor, nullptr));
  SECURITY_ATTRIBUTES attributes{sizeof(attributes), descriptor, FALSE};
  HANDLE other_copy = CreateMutexW(&attributes, TRUE, L"Local\\KorvelReceiver");
  LocalFree(descriptor);
  ASSERT_NE(other_copy, nullptr);
  ASSERT_EQ(GetLastError(), ERROR_SUCCESS) << "another receiver runs in this session";

  EXPECT_EQ(take_single_instance(), InstanceGuard::AlreadyRunning);
  CloseHandle(other_copy);
  EXPECT_EQ(take_single_instance(), InstanceGuard::Taken);
  release_single_instance();
}

}  // namespace
}  // namespace korvel
