// Which decoded pictures are whole, from the packets they were made of: a
// made-up stream of pictures of three packets each, some packets lost, key
// frames and recovery points where the case puts them.
#include "engine/picture_damage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kPictures = 12, kPacketsPerPicture = 3;

struct StreamCase {
  const char* name;
  std::set<int> idr;                               // pictures that are IDR pictures
  std::vector<std::pair<int, uint32_t>> recovery;  // picture, recovery_frame_cnt
  std::set<std::pair<int, int>> lost;              // picture, packet
  std::string whole;                               // per picture: 'w' whole, 'd' damaged
};

std::string Judge(const StreamCase& c) {
  PictureDamage damage;
  uint16_t sequence = 65530;  // wraps on the way
  for (int picture = 0; picture < kPictures; ++picture) {
    for (int packet = 0; packet < kPacketsPerPicture; ++packet, ++sequence) {
      if (c.lost.count({picture, packet})) continue;
      PictureDamage::Packet p;
      p.sequence = sequence;
      p.pts = 1000 + uint64_t(picture) * 33;
      p.marker = packet == kPacketsPerPicture - 1;
      p.starts_idr = packet == 0 && c.idr.count(picture);
      for (const auto& [at, frames] : c.recovery)
        if (at == picture && packet == 0) p.recovery_frames = frames;
      damage.OnPacket(p);
    }
  }
  std::string judged;
  for (int picture = 0; picture < kPictures; ++picture)
    judged += damage.IsWhole(1000 + uint64_t(picture) * 33) ? 'w' : 'd';
  return judged;
}

TEST(PictureDamage, LossDamagesUntilTheStreamStartsOver) {
  const StreamCase cases[] = {
      {"no loss", {0, 6}, {}, {}, "wwwwwwwwwwww"},
      {"middle of a P picture", {0, 6}, {}, {{3, 1}}, "wwwdddwwwwww"},
      {"last packet of a picture", {0, 6}, {}, {{3, 2}}, "wwwdddwwwwww"},
      {"a whole picture", {0, 6}, {}, {{3, 0}, {3, 1}, {3, 2}}, "wwwwddwwwwww"},
      {"first packet of a picture", {0, 6}, {}, {{3, 0}}, "wwwdddwwwwww"},
      {"whole pictures just before an IDR picture", {0, 6}, {}, {{5, 0}, {5, 1}, {5, 2}}, "wwwwwwwwwwww"},
      {"first packet of an IDR picture", {0, 6}, {}, {{6, 0}}, "wwwwwwdddddd"},
      {"inside the IDR picture: to the next one", {0, 6, 10}, {}, {{6, 1}}, "wwwwwwddddww"},
      {"no later key frame", {0}, {}, {{2, 1}}, "wwdddddddddd"},
      {"two losses before one key frame", {0, 8}, {}, {{2, 1}, {5, 2}}, "wwddddddwwww"},
      {"recovery point after 3 pictures", {0}, {{5, 3}}, {{2, 1}}, "wwddddddwwww"},
      {"recovery point whole at once", {0}, {{5, 0}}, {{2, 1}}, "wwdddwwwwwww"},
      {"recovery point before the loss does not count", {0}, {{1, 0}}, {{2, 1}}, "wwdddddddddd"},
      {"loss during the recovery starts it over", {0}, {{4, 3}, {9, 1}}, {{2, 1}, {5, 1}}, "wwddddddddww"},
  };

  for (const StreamCase& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Judge(c), c.whole);
  }
}

// B-frames: pictures come in decoding order, their times in display order. A
// loss in the P picture damages the B pictures decoded after it, which come
// earlier on display.
TEST(PictureDamage, FollowsDecodingOrderNotDisplayOrder) {
  const int decoding_order[] = {0, 3, 1, 2, 6, 4, 5, 7, 10, 8, 9};  // display indices; 7 is an IDR picture
  PictureDamage damage;
  uint16_t sequence = 0;
  for (int display : decoding_order) {
    for (int packet = 0; packet < 2; ++packet, ++sequence) {
      if (display == 3 && packet == 0) continue;  // lost
      damage.OnPacket(
          {sequence, 1000 + uint64_t(display) * 33, packet == 1, display == 7 && packet == 0, std::nullopt});
    }
  }
  std::string judged;
  for (int display = 0; display <= 10; ++display) judged += damage.IsWhole(1000 + uint64_t(display) * 33) ? 'w' : 'd';
  EXPECT_EQ(judged, "wddddddwwww");
}

TEST(PictureDamage, AStreamThatNeverStartsOverIsShownAgainAfterTheLongestDamage) {
  PictureDamage damage;
  const uint64_t frame = GST_SECOND / 30;
  damage.OnPacket({1, 0, true, true, std::nullopt});
  damage.OnPacket({3, frame, true, false, std::nullopt});  // packet 2 lost
  uint16_t sequence = 4;
  uint64_t pts = 2 * frame;
  for (; pts <= frame + kMaxDamageNs; pts += frame) damage.OnPacket({sequence++, pts, true, false, std::nullopt});
  EXPECT_FALSE(damage.IsWhole(frame));
  EXPECT_FALSE(damage.IsWhole(pts - frame));
  damage.OnPacket({sequence++, pts, true, false, std::nullopt});
  EXPECT_TRUE(damage.IsWhole(pts));
}

TEST(PictureDamage, RecoveryPointOfAnSei) {
  const struct {
    const char* name;
    std::vector<uint8_t> nal;
    std::optional<uint32_t> frames;
  } cases[] = {
      // recovery_frame_cnt ue(3) = 00100, exact match 1, broken link 0, slice group 00
      {"recovery point of 3", {0x06, 0x06, 0x02, 0x24, 0x00, 0x80}, 3u},
      {"after a user data message", {0x06, 0x05, 0x03, 1, 2, 3, 0x06, 0x01, 0x80, 0x80}, 0u},
      {"emulation prevention in an earlier message",
       {0x06, 0x05, 0x04, 0x00, 0x00, 0x03, 0x01, 0x07, 0x06, 0x01, 0x80, 0x80},
       0u},
      {"no recovery point", {0x06, 0x05, 0x01, 0x00, 0x80}, std::nullopt},
      {"size past the end", {0x06, 0x06, 0x09, 0x80}, std::nullopt},
      {"not an SEI", {0x65, 0x06, 0x01, 0x80}, std::nullopt},
      {"header only", {0x06}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RecoveryPointFrames(c.nal.data(), c.nal.size()), c.frames);
  }
}

}  // namespace
