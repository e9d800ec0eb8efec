// The decode watchdog's rule and its two probes (decode_watchdog.h). The
// probes run on the jitter buffer's streaming thread.
#include "engine/decode_watchdog.h"

#include <algorithm>

#include "engine/network_input.h"
#include "engine/pipeline_conventions.h"

bool DecodeWatchdog::OnPacket(bool begins_with_sps, uint32_t rtp_timestamp, int64_t now_us) {
  if (!started_ || now_us - last_packet_us_ > kSenderPauseUs) progress_us_ = now_us;
  if (!started_) first_packet_us_ = now_us;
  started_ = true;
  last_packet_us_ = now_us;
  if (!begins_with_sps || (seen_sps_unit_ && rtp_timestamp == sps_unit_timestamp_)) return false;
  // The first packet of an access unit that begins with an SPS: the one place
  // where a restarted depayloader and decoder lose nothing.
  const bool unit_gave_nothing = seen_sps_unit_ && !picture_since_sps_unit_;
  seen_sps_unit_ = true;
  sps_unit_timestamp_ = rtp_timestamp;
  picture_since_sps_unit_ = false;
  if (!unit_gave_nothing || now_us - progress_us_ < StallLimitUs()) return false;
  progress_us_ = now_us;
  back_offs_ = std::min(back_offs_ + 1, kMaxBackOffs);
  return true;
}

void DecodeWatchdog::OnPicture(int64_t now_us) {
  pictures_ = true;
  progress_us_ = now_us;
  picture_since_sps_unit_ = true;
  back_offs_ = 0;
}

int64_t DecodeWatchdog::StallLimitUs() const { return kStallUs << back_offs_; }

bool DecodeWatchdog::MissingParameterSets(int64_t now_us) {
  if (missing_parameter_sets_told_ || !started_ || seen_sps_unit_ || pictures_ ||
      now_us - first_packet_us_ < kNothingToDecodeUs)
    return false;
  missing_parameter_sets_told_ = true;
  return true;
}

namespace {

struct Watch {
  DecodeWatchdog rule;
  GstElement* depay;
  GstElement* decoder;
};

// Brings the depayloader and the decoder down (they forget every parameter
// set and picture they held) and up again; linking the jitter buffer to the
// depayloader anew sends the stream's events before the next packet.
void RestartDecoding(GstPad* jitter_out, const Watch& watch) {
  gst_element_set_state(watch.decoder, GST_STATE_NULL);
  gst_element_set_state(watch.depay, GST_STATE_NULL);
  gst_element_sync_state_with_parent(watch.decoder);
  gst_element_sync_state_with_parent(watch.depay);
  if (GstPad* depay_in = gst_pad_get_peer(jitter_out)) {
    gst_pad_unlink(jitter_out, depay_in);
    gst_pad_link(jitter_out, depay_in);
    gst_object_unref(depay_in);
  }
}

GstPadProbeReturn OnPacket(GstPad* pad, GstPadProbeInfo* info, gpointer data) {
  auto& watch = *static_cast<Watch*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_OK;
  const std::optional<H264RtpPacket> packet = ParseH264Rtp(map.data, map.size);
  const int64_t now_us = g_get_monotonic_time();
  const bool restart = packet && watch.rule.OnPacket(FirstNalType(packet->payload, packet->payload_size) == kNalSps,
                                                     packet->timestamp, now_us);
  gst_buffer_unmap(buffer, &map);
  if (watch.rule.MissingParameterSets(now_us))
    g_printerr("H.264 without SPS/PPS in the stream: nothing to decode until they arrive\n");
  if (restart) {
    g_printerr("Packets arrive but no picture is decoded: decoding restarted\n");
    RestartDecoding(pad, watch);
  }
  return GST_PAD_PROBE_OK;
}

GstPadProbeReturn OnPicture(GstPad*, GstPadProbeInfo*, gpointer data) {
  static_cast<Watch*>(data)->rule.OnPicture(g_get_monotonic_time());
  return GST_PAD_PROBE_OK;
}

}  // namespace

void InstallDecodeWatchdog(GstElement* jitter_buffer, GstElement* depay, GstElement* decoder) {
  auto* watch = new Watch{{}, depay, decoder};
  conventions::ProbeSource(jitter_buffer, GST_PAD_PROBE_TYPE_BUFFER, OnPacket, watch,
                           [](gpointer data) { delete static_cast<Watch*>(data); });
  conventions::ProbeSource(decoder, GST_PAD_PROBE_TYPE_BUFFER, OnPicture, watch, nullptr);
}
