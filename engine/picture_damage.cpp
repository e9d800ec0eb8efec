// The damage rule and its two probes (picture_damage.h). The probes run on
// the jitter buffer's streaming thread.
#include "engine/picture_damage.h"

#include <algorithm>
#include <vector>

#include "engine/network_input.h"
#include "engine/pipeline_conventions.h"

namespace {

// The NAL unit type of an SEI; only SEI units can carry a recovery point.
constexpr uint8_t kNalSei = 6;
// The SEI payload type of a recovery point message, compared with the type SeiNumber reads.
constexpr uint32_t kSeiRecoveryPoint = 6;

// Reads the bits of an RBSP, most significant first; past its end it reads
// ones, which ends every loop below.
class BitReader {
 public:
  explicit BitReader(const std::vector<uint8_t>& bytes) : bytes_(bytes) {}
  uint32_t Bit() {
    if (at_ >= bytes_.size() * 8) return 1;
    const uint32_t bit = bytes_[at_ / 8] >> (7 - at_ % 8) & 1;
    ++at_;
    return bit;
  }
  // Counts the zeros before the first one, then reads that many bits: the value is 2^zeros - 1
  // plus those bits. For example, 00110 has two zeros and then bits 10, so it gives 3 + 2 = 5.
  // More than 31 zeros gives nothing, because the value would not fit 32 bits.
  std::optional<uint32_t> UnsignedExpGolomb() {
    int zeros = 0;
    while (Bit() == 0) {
      if (++zeros > 31) return std::nullopt;
    }
    uint32_t value = 0;
    for (int i = 0; i < zeros; ++i) value = value << 1 | Bit();
    return (uint32_t{1} << zeros) - 1 + value;
  }

 private:
  // This is a reference, so the vector must outlive the reader, as the local message does in
  // RecoveryPointFrames.
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
};

// An SEI message's type or size: bytes of 255 added up, then the last one.
std::optional<uint32_t> SeiNumber(const std::vector<uint8_t>& rbsp, size_t& at) {
  // For example, bytes ff ff 05 give 255 + 255 + 5 = 515 and move at past all three. Running out
  // of bytes before a byte other than 255 gives nothing.
  uint32_t value = 0;
  while (at < rbsp.size() && rbsp[at] == 0xff) value += rbsp[at++];
  if (at >= rbsp.size()) return std::nullopt;
  return value + rbsp[at++];
}

// The recovery point an aggregate or single NAL unit payload carries.
std::optional<uint32_t> RecoveryPointIn(const uint8_t* payload, size_t size) {
  // payload_size is at least 1, so payload[0] exists. A unit other than a STAP-A goes whole to
  // RecoveryPointFrames, which refuses any unit that is not an SEI.
  if ((payload[0] & 0x1f) != kNalStapA) return RecoveryPointFrames(payload, size);
  // Each unit in a STAP-A is preceded by a two-byte big-endian size, and the first unit that
  // carries a recovery point wins.
  for (size_t at = 1; at + 2 < size;) {
    const size_t unit = size_t(payload[at] << 8 | payload[at + 1]);
    // A size that runs past the payload ends the search with nothing found.
    if (at + 2 + unit > size) break;
    if (const auto frames = RecoveryPointFrames(payload + at + 2, unit)) return frames;
    at += 2 + unit;
  }
  return std::nullopt;
}

}  // namespace

std::optional<uint32_t> RecoveryPointFrames(const uint8_t* nal, size_t size) {
  // The unit needs at least its header byte and one byte of message.
  if (size < 2 || (nal[0] & 0x1f) != kNalSei) return std::nullopt;
  // The payload without its emulation prevention bytes (00 00 03).
  std::vector<uint8_t> rbsp;
  rbsp.reserve(size);
  for (size_t i = 1; i < size; ++i) {
    // The check looks at bytes already kept, so 00 00 03 01 becomes 00 00 01.
    if (nal[i] == 3 && rbsp.size() >= 2 && rbsp[rbsp.size() - 1] == 0 && rbsp[rbsp.size() - 2] == 0) continue;
    rbsp.push_back(nal[i]);
  }
  // 0x80 is the RBSP's trailing bits (a one, then zeros), where the messages end.
  for (size_t at = 0; at < rbsp.size() && rbsp[at] != 0x80;) {
    const auto type = SeiNumber(rbsp, at);
    const auto length = SeiNumber(rbsp, at);
    if (!type || !length || at + *length > rbsp.size()) return std::nullopt;
    if (*type == kSeiRecoveryPoint) {
      // The copy holds only this message's bytes, so reading past them gives ones.
      // recovery_frame_cnt is the message's first field.
      const std::vector<uint8_t> message(rbsp.begin() + long(at), rbsp.begin() + long(at + *length));
      return BitReader(message).UnsignedExpGolomb();
    }
    at += *length;
  }
  return std::nullopt;
}

void PictureDamage::OnPacket(const Packet& packet) {
  // The first packet, or one whose pts differs from the last one's, begins a new picture.
  const bool new_picture = !started_ || packet.pts != last_pts_;
  // The uint16_t cast makes 65535 followed by 0 count as in order.
  if (started_ && uint16_t(last_sequence_ + 1) != packet.sequence) {
    if (!damaged_) {
      // The lost packets ended the last picture unless its last packet came.
      damaged_ = true;
      // If the last picture's marker came, the lost packets belonged to the pictures after it, and
      // the damage starts at this packet's picture.
      damaged_since_pts_ = last_marker_ ? packet.pts : last_pts_;
      damage_at_picture_start_ = last_marker_ && new_picture;
    }
    // The last picture never got its final packet, so it is damaged.
    if (!last_marker_) MarkDamaged(last_pts_);
    // A new loss cancels any recovery that was counting down.
    recovery_countdown_.reset();
  } else if (damaged_ && new_picture && recovery_countdown_ && --*recovery_countdown_ == 0) {
    EndDamage(packet.pts);
  }
  if (damaged_ && new_picture) MarkDamaged(packet.pts);
  if (damaged_) {
    // The stream starts over in a picture the damage did not reach.
    const bool reached = packet.pts == damaged_since_pts_ && !damage_at_picture_start_;
    // An IDR slice or a recovery point of 0 frames restarts the stream at once. The picture the
    // damage began in cannot do this, because its own packets were lost.
    const bool starts_over = !reached && (packet.starts_idr || packet.recovery_frames == 0u);
    // A later recovery point replaces a countdown already running.
    if (!reached && !starts_over && packet.recovery_frames) {
      recovery_countdown_ = packet.recovery_frames;
    } else if (starts_over || packet.pts > damaged_since_pts_ + kMaxDamageNs) {
      EndDamage(packet.pts);
    }
  }
  started_ = true;
  last_sequence_ = packet.sequence;
  last_pts_ = packet.pts;
  last_marker_ = packet.marker;
}

void PictureDamage::MarkDamaged(uint64_t pts) {
  // Marking the same picture twice in a row is skipped. Once 512 pictures are marked, the index
  // wraps around and a new mark overwrites the oldest one.
  if (damaged_count_ && damaged_pts_[(damaged_count_ - 1) % damaged_pts_.size()] == pts) return;
  damaged_pts_[damaged_count_++ % damaged_pts_.size()] = pts;
}

void PictureDamage::EndDamage(uint64_t whole_pts) {
  damaged_ = false;
  recovery_countdown_.reset();
  if (!damaged_count_) return;
  // Only the latest mark can be taken back, and only when it is this whole picture. Decrementing
  // the count lets the next mark reuse that slot.
  uint64_t& last = damaged_pts_[(damaged_count_ - 1) % damaged_pts_.size()];
  if (last != whole_pts) return;
  last = GST_CLOCK_TIME_NONE;  // a time no picture is judged by
  --damaged_count_;
}

bool PictureDamage::IsWhole(uint64_t pts) const {
  // Before the ring fills, only the entries written so far are scanned; after that, all 512 are.
  const size_t held = std::min(damaged_count_, damaged_pts_.size());
  for (size_t i = 0; i < held; ++i) {
    if (damaged_pts_[i] == pts) return false;
  }
  return true;
}

namespace {

GstPadProbeReturn OnPacket(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  // Packets without a pts, and datagrams that are not RTP/H.264, are not fed to the rule. Every
  // packet passes.
  if (!GST_BUFFER_PTS_IS_VALID(buffer)) return GST_PAD_PROBE_OK;
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  if (const std::optional<H264RtpPacket> rtp = ParseH264Rtp(map.data, map.size)) {
    static_cast<PictureDamage*>(data)->OnPacket({rtp->sequence, GST_BUFFER_PTS(buffer), rtp->marker,
                                                 FirstNalType(rtp->payload, rtp->payload_size) == kNalIdrSlice,
                                                 RecoveryPointIn(rtp->payload, rtp->payload_size)});
  }
  // The payload points into the mapping, so the buffer is unmapped only after the rule has read
  // it.
  gst_buffer_unmap(buffer, &map);
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnPicture(GstPad*, GstPadProbeInfo* info, gpointer data) {
  GstBuffer* picture = GST_PAD_PROBE_INFO_BUFFER(info);
  const bool whole =
      !GST_BUFFER_PTS_IS_VALID(picture) || static_cast<PictureDamage*>(data)->IsWhole(GST_BUFFER_PTS(picture));
  return whole ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

}  // namespace

void InstallPictureDamage(GstElement* jitter_buffer, GstElement* decoder) {
  // Both probes share this object, and the jitter buffer probe's destroy function deletes it. The
  // decoder probe passes none.
  auto* damage = new PictureDamage;
  conventions::ProbeSource(jitter_buffer, GST_PAD_PROBE_TYPE_BUFFER, OnPacket, damage,
                           [](gpointer data) { delete static_cast<PictureDamage*>(data); });
  conventions::ProbeSource(decoder, GST_PAD_PROBE_TYPE_BUFFER, OnPicture, damage, nullptr);
}
