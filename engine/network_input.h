// Guards of the output pipeline's network chain against what any host can
// send to its UDP port: the socket's receive buffer, a filter that passes only
// RTP/H.264 of payload type 96 from one latched source, a bound on each NAL
// unit the depayloader assembles, and a bound on the decoded picture size. The
// pure decisions are free functions and small classes that tests call
// directly. InstallNetworkGuards and ReportReceiveBuffer run on the caller's
// thread while the chain is built. The RTP filter runs on the UDP source's
// streaming thread, the two bounds on the jitter buffer's; each keeps its
// state in its probe's own data and touches no engine slot.
#pragma once

#include <gio/gio.h>
#include <gst/gst.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

// Kernel receive buffer asked for: a burst of key frames of the largest
// pictures we accept, without loss.
inline constexpr int kReceiveBufferBytes = 8 * 1024 * 1024;
// A latched source that has sent nothing for this long gives way to the next.
inline constexpr int64_t kSourceSilenceUs = int64_t{2} * G_USEC_PER_SEC;
// ... and to a new stream of its own host (an encoder that restarted with a
// new socket or SSRC) after a few frame intervals.
inline constexpr int64_t kSameHostSilenceUs = int64_t{120} * 1000;
// RTP clock of H.264 video.
inline constexpr int kRtpVideoClockRate = 90000;
// How long the jitter buffer waits for a packet that is missing or overtaken
// (packets in order pass at once): kJitterBufferMs on a clean network, growing
// by kJitterStepMs for each packet that arrives after a later one, up to
// kMaxJitterBufferMs, and shrinking by a step for each kJitterCalmUs without
// one.
inline constexpr guint kJitterBufferMs = 30;
inline constexpr guint kMaxJitterBufferMs = 100;
inline constexpr guint kJitterStepMs = 10;
inline constexpr int64_t kJitterCalmUs = int64_t{2} * G_USEC_PER_SEC;
// Largest decoded picture passed on: each side, and the area in 16x16
// macroblocks (H.264 level 6.2).
inline constexpr int kMaxPictureSide = 8192;
inline constexpr int64_t kMaxPictureMacroblocks = 139264;

// Largest parameter set (SPS, PPS) passed on; real ones are far smaller.
inline constexpr size_t kMaxParameterSetBytes = 1024;

// What the filter reads of an RTP/H.264 packet. The payload lies inside the
// datagram it was read from.
struct H264RtpPacket {
  uint32_t ssrc = 0;
  uint32_t timestamp = 0;
  uint16_t sequence = 0;
  bool marker = false;
  const uint8_t* payload = nullptr;
  size_t payload_size = 0;  // at least 1, without the padding
};

// A datagram that is a well-formed RTP packet (version 2, its header,
// extension and padding inside it) of payload type 96 carrying an H.264 NAL
// unit, STAP-A or FU-A; nothing for anything else.
std::optional<H264RtpPacket> ParseH264Rtp(const uint8_t* data, size_t size);

// H.264 NAL unit types the guards look at.
inline constexpr uint8_t kNalIdrSlice = 5;
inline constexpr uint8_t kNalSps = 7;
inline constexpr uint8_t kNalPps = 8;
inline constexpr uint8_t kNalStapA = 24;
inline constexpr uint8_t kNalFuA = 28;

// The type of the NAL unit a payload begins: a single NAL unit's, the first
// unit of a STAP-A, the unit an FU-A start fragment begins; 0 for an FU-A
// fragment that begins nothing and for a payload too short to tell.
uint8_t FirstNalType(const uint8_t* payload, size_t size);

// Largest coded picture a stream of a session of this size can send: every
// macroblock at the most any profile allows (High 4:4:4 at 14 bits: 128 + 3 x
// 256 x 14 bits, 1,360 bytes); sessions below 1280x720 count as 1280x720.
size_t MaxCodedPictureBytes(int32_t width, int32_t height);

// Bounds the NAL units the depayloader assembles: parameter sets to
// kMaxParameterSetBytes, every other unit to a coded picture's bound,
// whether they come whole, inside a STAP-A or as FU-A fragments (counted from
// the start fragment on). A packet that carries a larger unit, or a fragment
// once its unit has grown past the bound, is refused, and so are the
// fragments that follow it up to the next start. One instance per stream,
// fed its payloads in sequence order.
class NalUnitBound {
 public:
  explicit NalUnitBound(size_t max_picture_bytes) : max_picture_bytes_(max_picture_bytes) {}
  bool Admit(const uint8_t* payload, size_t size);

 private:
  size_t LimitOf(uint8_t nal_type) const;

  size_t max_picture_bytes_;
  bool in_unit_ = false;  // an FU-A unit is being received
  size_t unit_limit_ = 0;
  size_t unit_bytes_ = 0;
};

// Where an RTP stream comes from.
struct RtpSource {
  std::array<uint8_t, 16> address{};  // IPv4 or IPv6 bytes, zero-padded
  uint16_t port = 0;
  uint32_t ssrc = 0;
  bool operator==(const RtpSource&) const = default;
};

// Admits the first source and then only it, until it has been silent for
// kSourceSilenceUs (kSameHostSilenceUs for a source of the same address);
// then the next source to send takes its place.
class RtpSourceLatch {
 public:
  bool Admit(const RtpSource& from, int64_t now_us);

 private:
  bool latched_ = false;
  RtpSource current_;
  int64_t last_seen_us_ = 0;
};

// How long packets may arrive that can give no picture before the engine says
// why on standard error, once per session.
inline constexpr int64_t kNothingToDecodeUs = int64_t{3} * G_USEC_PER_SEC;

// Notices RTP that arrives only with a payload type other than 96: after
// kNothingToDecodeUs of it without one admitted packet, OnDatagram gives the
// payload type to report, once.
class PayloadTypeReport {
 public:
  // A datagram the filter has judged: its payload type when it is RTP
  // (version 2), and whether it was admitted.
  std::optional<uint8_t> OnDatagram(std::optional<uint8_t> rtp_payload_type, bool admitted, int64_t now_us);

 private:
  bool reported_ = false;
  std::optional<int64_t> other_type_since_us_;  // since when only other payload types arrive
};

// The payload type of a datagram that is RTP (version 2, a whole fixed header).
std::optional<uint8_t> RtpPayloadType(const uint8_t* data, size_t size);

// The jitter buffer's wait, following the order in which the latched stream's
// packets arrive.
class JitterLatency {
 public:
  // A packet in arrival order; the new wait when it changes.
  std::optional<guint> OnPacket(uint16_t sequence, int64_t now_us);

 private:
  bool started_ = false;
  uint16_t highest_ = 0;
  guint latency_ms_ = kJitterBufferMs;
  int64_t calm_since_us_ = 0;  // the last packet out of order, or the last step down
};

bool PictureWithinBounds(int width, int height);

// What the socket really holds, from the value SO_RCVBUF reads back (Linux
// reports twice the usable size it granted).
int GrantedReceiveBuffer(int reported);

// Binds the video port on every IPv4 address the way udpsrc would, sharing it
// only with programs that allow address reuse. When it cannot be bound, says
// why in one line on standard error and gives nullptr.
GSocket* OpenVideoPort(int32_t port);

// Hands the bound socket to the source (which closes it when it stops), sets
// the receive buffer, the jitter buffer's first wait and the decoder's error
// tolerance (whole pictures only), and installs the RTP filter on the
// source's output, the NAL unit bound (max_picture_bytes for a coded picture)
// on the jitter buffer's and the size bound on the decoder's.
void InstallNetworkGuards(GSocket* socket, GstElement* udp_source, GstElement* jitter_buffer, GstElement* decoder,
                          size_t max_picture_bytes);

// After the source has opened its socket: prints one line on standard error
// when the system granted less than kReceiveBufferBytes.
void ReportReceiveBuffer(GstElement* udp_source);
