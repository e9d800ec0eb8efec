// The network chain's decode watchdog: notices a decoder that is fed packets
// but gave no picture for a whole key-frame interval, and restarts
// the decoding part (depayloader and decoder, with every parameter set they
// had stored) just before the stream's next access unit that begins with an
// SPS, so that this unit starts them afresh; and says once on standard error
// when the stream never brings parameter sets. The rest of the chain and the
// frame queue are not touched. DecodeWatchdog is the pure rule, which tests
// call directly. InstallDecodeWatchdog runs on the caller's thread while the
// chain is built; its probes run on the jitter buffer's streaming thread, which
// also carries the packets through the depayloader and the decoder; it touches
// no engine slot.
#pragma once

#include <gst/gst.h>

#include <cstdint>

// A restart comes no sooner than this after the last picture (or restart).
inline constexpr int64_t kStallUs = G_USEC_PER_SEC / 2;
// Packets further apart than this are a pause of the sender, not a stall.
inline constexpr int64_t kSenderPauseUs = G_USEC_PER_SEC;
// Each restart that brings no picture doubles that wait, up to this many times
// (16 s): a stream refreshed gradually, without key frames, may need long to
// give its first picture, and a restart makes it start over.
inline constexpr int kMaxBackOffs = 5;

class DecodeWatchdog {
 public:
  // A packet on its way to the depayloader, with its RTP timestamp, and
  // whether its payload begins with an SPS. True when the decoding part is to
  // be restarted before this packet goes on: it is the first packet of an
  // access unit that begins with an SPS, the previous such unit gave no
  // picture, and StallLimitUs has passed without one.
  bool OnPacket(bool begins_with_sps, uint32_t rtp_timestamp, int64_t now_us);
  void OnPicture(int64_t now_us);

  // kStallUs, doubled for each restart that brought no picture.
  int64_t StallLimitUs() const;

  // True once per stream: packets have arrived for kNothingToDecodeUs, none
  // began with an SPS and no picture came (parameter sets sent only out of
  // band, which this protocol never carries).
  bool MissingParameterSets(int64_t now_us);

 private:
  bool started_ = false;
  int64_t first_packet_us_ = 0;
  int64_t last_packet_us_ = 0;
  bool pictures_ = false;
  bool missing_parameter_sets_told_ = false;
  int64_t progress_us_ = 0;  // the last picture, restart, or resumption after a pause
  bool seen_sps_unit_ = false;
  uint32_t sps_unit_timestamp_ = 0;
  bool picture_since_sps_unit_ = false;
  int back_offs_ = 0;
};

// Puts the watchdog on the jitter buffer's output (packets) and the decoder's
// output (pictures).
void InstallDecodeWatchdog(GstElement* jitter_buffer, GstElement* depay, GstElement* decoder);
