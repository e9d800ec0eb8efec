// Keeps damaged pictures out of the frame queue. The decoder conceals a lost
// packet and passes the picture on as if whole, and every picture after it
// that refers to the concealed one is wrong too, until the stream starts over.
// PictureDamage is the pure rule, which tests call directly: packets lost
// before the jitter buffer's output (a gap in the sequence numbers) damage the
// picture they belonged to and every picture after it, up to the next IDR
// picture or the picture a recovery point names as whole again, and at most
// kMaxDamageNs (a stream that never starts over is shown damaged rather than
// frozen for good). "After" is in decoding order, the order of the packets;
// the damaged pictures are remembered by the presentation time their packets
// carried, which the decoder's pictures carry on in their own order. InstallPictureDamage
// runs on the caller's thread while the chain is built; its probes run on the
// jitter buffer's streaming thread, which also carries the packets through
// the depayloader and the decoder; it touches no engine slot.
#pragma once

#include <gst/gst.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

inline constexpr uint64_t kMaxDamageNs = uint64_t{5} * GST_SECOND;

// The recovery_frame_cnt of an SEI NAL unit (header included) that carries a
// recovery point; nothing for any other unit.
std::optional<uint32_t> RecoveryPointFrames(const uint8_t* nal, size_t size);

class PictureDamage {
 public:
  struct Packet {
    uint16_t sequence = 0;
    uint64_t pts = 0;
    bool marker = false;                      // the last packet of its picture
    bool starts_idr = false;                  // begins an IDR slice
    std::optional<uint32_t> recovery_frames;  // carries a recovery point
  };
  // Packets in sequence order, as the depayloader gets them.
  void OnPacket(const Packet& packet);
  // A decoded picture, by its presentation time.
  bool IsWhole(uint64_t pts) const;

 private:
  void MarkDamaged(uint64_t pts);
  void EndDamage(uint64_t whole_pts);

  bool started_ = false;
  uint16_t last_sequence_ = 0;
  uint64_t last_pts_ = 0;
  bool last_marker_ = false;
  bool damaged_ = false;  // the pictures that come now are damaged
  uint64_t damaged_since_pts_ = 0;
  // The damage began with a picture whose own packets came whole: whole
  // pictures were lost before it. Should it be an IDR picture, nothing is
  // damaged (a restarted sender's first key frame).
  bool damage_at_picture_start_ = false;
  // The latest damaged pictures, a ring (5 s at 60 frames a second and more).
  std::array<uint64_t, 512> damaged_pts_{};
  size_t damaged_count_ = 0;
  // Pictures still to come before a recovery point's picture is whole.
  std::optional<uint32_t> recovery_countdown_;
};

// Follows the packets on the jitter buffer's output and drops damaged
// pictures on the decoder's output.
void InstallPictureDamage(GstElement* jitter_buffer, GstElement* decoder);
