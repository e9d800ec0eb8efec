// The decode watchdog's rule, on made-up timelines: when it restarts the
// decoding part, and when it must not.
#include "engine/decode_watchdog.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine/network_input.h"

namespace {

constexpr int64_t kMs = 1000;
constexpr int64_t kFrameUs = 33 * kMs;

// A stream of one packet per frame, every `key_every`-th frame led by an
// SPS; pictures come out while `decoding(t)` says so. Returns the times (ms)
// of the restarts from 0 to `end_ms`.
template <typename Decoding>
std::vector<int64_t> Restarts(int key_every, int64_t end_ms, Decoding decoding) {
  DecodeWatchdog watchdog;
  std::vector<int64_t> restarts;
  for (int frame = 0; frame * kFrameUs <= end_ms * kMs; ++frame) {
    const int64_t now = frame * kFrameUs;
    if (watchdog.OnPacket(frame % key_every == 0, uint32_t(frame * 3000), now)) restarts.push_back(now / kMs);
    if (decoding(now / kMs)) watchdog.OnPicture(now);
  }
  return restarts;
}

TEST(DecodeWatchdog, AHealthyStreamIsNeverRestarted) {
  EXPECT_TRUE(Restarts(15, 20000, [](int64_t) { return true; }).empty());
  // Pictures only at key frames, as a decoder that drops damaged ones gives
  // them on a lossy network.
  EXPECT_TRUE(Restarts(15, 20000, [](int64_t ms) { return ms % 495 == 0; }).empty());
}

TEST(DecodeWatchdog, RestartsAtAnSpsUnitAfterOneWithoutAPictureThenBacksOff) {
  // Key frames every 495 ms; pictures stop at 1 s.
  const std::vector<int64_t> restarts = Restarts(15, 12000, [](int64_t ms) { return ms < 1000; });
  ASSERT_GE(restarts.size(), 3u);
  EXPECT_EQ(restarts[0], 1980) << "the second SPS-led unit after the last picture";
  EXPECT_GT(restarts[1] - restarts[0], 1400) << "a restart that brought nothing doubles the wait";
  EXPECT_GT(restarts[2] - restarts[1], 2 * (restarts[1] - restarts[0]) - 600);
}

TEST(DecodeWatchdog, BackOffEndsWithAPicture) {
  // Pictures stop at 1 s and come back from 4 s to 5 s; stop again after 5 s.
  const std::vector<int64_t> restarts =
      Restarts(15, 8000, [](int64_t ms) { return ms < 1000 || (ms >= 4000 && ms < 5000); });
  ASSERT_GE(restarts.size(), 2u);
  EXPECT_EQ(restarts[0], 1980);
  const auto after = std::find_if(restarts.begin(), restarts.end(), [](int64_t ms) { return ms > 5000; });
  ASSERT_NE(after, restarts.end());
  EXPECT_LE(*after, 5000 + 2 * 495 + 40) << "the wait is back to its first length";
}

TEST(DecodeWatchdog, OnlyTheFirstPacketOfAnSpsUnitAfterOneWithoutAPictureCounts) {
  DecodeWatchdog watchdog;
  EXPECT_FALSE(watchdog.OnPacket(true, 0, 0));
  watchdog.OnPicture(10 * kMs);
  EXPECT_FALSE(watchdog.OnPacket(true, 90000, 500 * kMs)) << "the unit before gave a picture";
  // Long past the limit, but the same access unit: never in its middle.
  EXPECT_FALSE(watchdog.OnPacket(true, 90000, 900 * kMs));
  EXPECT_FALSE(watchdog.OnPacket(false, 180000, 950 * kMs)) << "a unit that does not begin with an SPS";
  EXPECT_TRUE(watchdog.OnPacket(true, 270000, 1000 * kMs));

  DecodeWatchdog paused;
  EXPECT_FALSE(paused.OnPacket(true, 0, 0));
  paused.OnPicture(0);
  EXPECT_FALSE(paused.OnPacket(true, 90000, 500 * kMs));
  // The sender was silent for 5 s: the time without pictures starts again.
  EXPECT_FALSE(paused.OnPacket(true, 180000, 5500 * kMs));
}

TEST(DecodeWatchdog, BackOffDoublesTheWaitUpTo16Seconds) {
  DecodeWatchdog watchdog;
  std::vector<int64_t> limits;
  int64_t now = 0;
  for (uint32_t unit = 0; limits.size() < 7; ++unit, now += 100 * kMs) {
    if (watchdog.OnPacket(true, unit, now)) limits.push_back(watchdog.StallLimitUs() / kMs);
  }
  EXPECT_EQ(limits, (std::vector<int64_t>{1000, 2000, 4000, 8000, 16000, 16000, 16000}));
}

TEST(DecodeWatchdog, SaysOnceWhenNoParameterSetEverCame) {
  DecodeWatchdog without;
  EXPECT_FALSE(without.OnPacket(false, 0, 0));
  EXPECT_FALSE(without.MissingParameterSets(0));
  EXPECT_FALSE(without.OnPacket(false, 1, kNothingToDecodeUs - 1));
  EXPECT_FALSE(without.MissingParameterSets(kNothingToDecodeUs - 1));
  EXPECT_FALSE(without.OnPacket(false, 2, kNothingToDecodeUs));
  EXPECT_TRUE(without.MissingParameterSets(kNothingToDecodeUs));
  EXPECT_FALSE(without.MissingParameterSets(kNothingToDecodeUs + 1)) << "once";

  DecodeWatchdog with_sps;
  with_sps.OnPacket(false, 0, 0);
  with_sps.OnPacket(true, 1, 100 * kMs);
  EXPECT_FALSE(with_sps.MissingParameterSets(kNothingToDecodeUs));

  DecodeWatchdog with_pictures;  // parameter sets that came some way the watchdog does not see
  with_pictures.OnPacket(false, 0, 0);
  with_pictures.OnPicture(100 * kMs);
  EXPECT_FALSE(with_pictures.MissingParameterSets(kNothingToDecodeUs));
}

}  // namespace
