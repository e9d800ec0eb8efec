// The single-instance channel of the platform: the first copy owns it, a
// later one asks the first to come to the front, a channel left by a copy
// that ended is taken over, and (POSIX) each X display has its own.
#include "platform/instance_channel.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/support/test_env.h"

namespace {

using platform::InstanceChannel;
using Result = InstanceChannel::ClaimResult;

class SingleInstanceTest : public testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(folder_);
    testsupport::SetTestEnv("XDG_RUNTIME_DIR", folder_.string());
    testsupport::SetTestEnv("DISPLAY", ":7");
  }
  void TearDown() override {
    testsupport::UnsetTestEnv("XDG_RUNTIME_DIR");
    std::filesystem::remove_all(folder_);
  }
  std::filesystem::path folder_ = testsupport::UniqueTempPath("instance-");
  // A name of the test's own: on Windows the channel is one for the whole
  // session, and a client running there owns "vantrel".
  const std::string name_ = folder_.filename().string();
};

TEST_F(SingleInstanceTest, TheFirstOwnsALaterOneAsksOnce) {
  std::unique_ptr<InstanceChannel> first, second;
  ASSERT_EQ(InstanceChannel::Claim(name_, first), Result::Owner);
  ASSERT_TRUE(first);
  EXPECT_FALSE(first->TakeRequest());
  EXPECT_EQ(InstanceChannel::Claim(name_, second), Result::Asked);
  EXPECT_FALSE(second);
  EXPECT_EQ(InstanceChannel::Claim(name_, second), Result::Asked);
  EXPECT_TRUE(first->TakeRequest());
  EXPECT_FALSE(first->TakeRequest());
}

TEST_F(SingleInstanceTest, AnEndedOwnersChannelIsTakenOver) {
  std::unique_ptr<InstanceChannel> first, next;
  ASSERT_EQ(InstanceChannel::Claim(name_, first), Result::Owner);
  first.reset();
#ifndef _WIN32
  // A socket file of a copy that was killed stays behind.
  std::FILE* stale = std::fopen((folder_ / (name_ + "-7.socket")).string().c_str(), "w");
  if (stale) std::fclose(stale);
#endif
  EXPECT_EQ(InstanceChannel::Claim(name_, next), Result::Owner);
  std::unique_ptr<InstanceChannel> later;
  EXPECT_EQ(InstanceChannel::Claim(name_, later), Result::Asked);
  EXPECT_TRUE(next->TakeRequest());
}

#ifndef _WIN32
TEST_F(SingleInstanceTest, EachDisplayHasItsOwn) {
  std::unique_ptr<InstanceChannel> on7, on8;
  ASSERT_EQ(InstanceChannel::Claim("vantrel", on7), Result::Owner);
  testsupport::SetTestEnv("DISPLAY", ":8");
  EXPECT_EQ(InstanceChannel::Claim("vantrel", on8), Result::Owner);
}
#endif

}  // namespace
