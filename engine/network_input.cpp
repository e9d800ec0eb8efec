// The network chain's input guards: receive buffer, RTP filter and source
// latch (a pad probe on the UDP source), the jitter buffer's wait,
// decoded-size bound (a pad probe on the decoder). Threads: see
// network_input.h.
#include "engine/network_input.h"

#include <gio/gio.h>
#include <gio/gnetworking.h>
#include <gst/net/gstnetaddressmeta.h>

#include <algorithm>
#include <cstring>

#include "engine/pipeline_conventions.h"

namespace {

constexpr uint8_t kRtpVersion = 2;
constexpr uint8_t kH264PayloadType = 96;
constexpr size_t kRtpFixedHeader = 12;
constexpr uint8_t kStapA = 24;
constexpr uint8_t kFuA = 28;

uint16_t Be16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }
uint32_t Be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

RtpSource SourceOf(GstBuffer* buffer, uint32_t ssrc) {
  RtpSource source;
  source.ssrc = ssrc;
  const GstNetAddressMeta* meta = gst_buffer_get_net_address_meta(buffer);
  if (!meta || !G_IS_INET_SOCKET_ADDRESS(meta->addr)) return source;
  auto* inet = G_INET_SOCKET_ADDRESS(meta->addr);
  GInetAddress* address = g_inet_socket_address_get_address(inet);
  const size_t length = std::min(g_inet_address_get_native_size(address), source.address.size());
  std::memcpy(source.address.data(), g_inet_address_to_bytes(address), length);
  source.port = g_inet_socket_address_get_port(inet);
  return source;
}

// The RTP filter's state: the latched source, what it has said, and the
// jitter buffer whose wait follows the stream.
struct RtpFilter {
  RtpSourceLatch latch;
  PayloadTypeReport payload_types;
  JitterLatency jitter;
  GstElement* jitter_buffer;
};

bool AdmitBuffer(RtpFilter& filter, GstBuffer* buffer, int64_t now_us) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const std::optional<H264RtpPacket> packet = ParseH264Rtp(map.data, map.size);
  const std::optional<uint8_t> payload_type = RtpPayloadType(map.data, map.size);
  gst_buffer_unmap(buffer, &map);
  const bool admitted = packet && filter.latch.Admit(SourceOf(buffer, packet->ssrc), now_us);
  if (const auto ignored = filter.payload_types.OnDatagram(payload_type, admitted, now_us))
    g_printerr("RTP payload type %u ignored: expected %u\n", unsigned(*ignored), unsigned(kH264PayloadType));
  if (admitted) {
    if (const auto latency = filter.jitter.OnPacket(packet->sequence, now_us))
      g_object_set(filter.jitter_buffer, "latency", *latency, nullptr);
  }
  return admitted;
}

GstPadProbeReturn FilterRtp(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& filter = *static_cast<RtpFilter*>(data);
  const int64_t now_us = g_get_monotonic_time();
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    return AdmitBuffer(filter, GST_PAD_PROBE_INFO_BUFFER(info), now_us) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;

  GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  GST_PAD_PROBE_INFO_DATA(info) = list;
  struct Context {
    RtpFilter& filter;
    int64_t now_us;
  } context{filter, now_us};
  gst_buffer_list_foreach(
      list,
      [](GstBuffer** buffer, guint, gpointer user) -> gboolean {
        auto& c = *static_cast<Context*>(user);
        if (!AdmitBuffer(c.filter, *buffer, c.now_us)) gst_clear_buffer(buffer);  // removes it from the list
        return TRUE;
      },
      &context);
  return gst_buffer_list_length(list) ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// On the jitter buffer's output, packets in sequence order: each NAL unit
// within its bound.
GstPadProbeReturn BoundNalUnits(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& bound = *static_cast<NalUnitBound*>(data);
  GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_PAD_PROBE_DROP;
  const std::optional<H264RtpPacket> packet = ParseH264Rtp(map.data, map.size);
  const bool admitted = packet && bound.Admit(packet->payload, packet->payload_size);
  gst_buffer_unmap(buffer, &map);
  return admitted ? GST_PAD_PROBE_OK : GST_PAD_PROBE_DROP;
}

// While the decoder announces a picture beyond the bound, neither its caps
// nor its pictures go on; the stream downstream keeps its last caps and
// waits for a picture within the bound.
GstPadProbeReturn BoundPictureSize(GstPad*, GstPadProbeInfo* info, gpointer data) {
  bool& oversized = *static_cast<bool*>(data);
  if (!(info->type & GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM)) return oversized ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
  if (GST_EVENT_TYPE(event) != GST_EVENT_CAPS) return GST_PAD_PROBE_OK;
  GstCaps* caps = nullptr;
  gst_event_parse_caps(event, &caps);
  const GstStructure* s = gst_caps_get_size(caps) ? gst_caps_get_structure(caps, 0) : nullptr;
  int width = 0, height = 0;
  oversized = !s || !gst_structure_get_int(s, "width", &width) || !gst_structure_get_int(s, "height", &height) ||
              !PictureWithinBounds(width, height);
  if (oversized) g_printerr("Picture of %dx%d refused\n", width, height);
  return oversized ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
}

template <typename T>
void Delete(gpointer data) {
  delete static_cast<T*>(data);
}

}  // namespace

std::optional<H264RtpPacket> ParseH264Rtp(const uint8_t* data, size_t size) {
  if (!data || size <= kRtpFixedHeader) return std::nullopt;
  if (data[0] >> 6 != kRtpVersion || (data[1] & 0x7f) != kH264PayloadType) return std::nullopt;
  size_t header = kRtpFixedHeader + size_t{4} * (data[0] & 0x0f);
  if (data[0] & 0x10) {  // header extension: 4 bytes, then its length in words
    if (size < header + 4) return std::nullopt;
    header += 4 + 4u * Be16(data + header + 2);
  }
  size_t padding = 0;
  if (data[0] & 0x20) {
    padding = data[size - 1];
    if (padding == 0) return std::nullopt;
  }
  if (header + padding >= size) return std::nullopt;  // no payload byte
  const uint8_t nal = data[header];
  const uint8_t type = nal & 0x1f;
  if ((nal & 0x80) || type == 0 || (type > kNalStapA && type != kNalFuA)) return std::nullopt;
  return H264RtpPacket{Be32(data + 8),        Be32(data + 4), Be16(data + 2),
                       (data[1] & 0x80) != 0, data + header,  size - header - padding};
}

uint8_t FirstNalType(const uint8_t* payload, size_t size) {
  if (size < 1) return 0;
  const uint8_t type = payload[0] & 0x1f;
  if (type == kNalStapA) return size >= 4 ? payload[3] & 0x1f : 0;
  if (type == kNalFuA) return size >= 2 && (payload[1] & 0x80) ? payload[1] & 0x1f : 0;
  return type;
}

size_t MaxCodedPictureBytes(int32_t width, int32_t height) {
  constexpr size_t kMaxMacroblockBytes = (128 + 3 * 256 * 14) / 8;
  const auto macroblocks = [](int32_t side, int32_t floor) { return (size_t(std::max(side, floor)) + 15) / 16; };
  return macroblocks(width, 1280) * macroblocks(height, 720) * kMaxMacroblockBytes;
}

size_t NalUnitBound::LimitOf(uint8_t nal_type) const {
  return nal_type == kNalSps || nal_type == kNalPps ? kMaxParameterSetBytes : max_picture_bytes_;
}

bool NalUnitBound::Admit(const uint8_t* payload, size_t size) {
  const uint8_t type = payload[0] & 0x1f;
  if (type == kNalStapA) {
    // Units of a 16-bit size each; what does not parse is the depayloader's
    // to refuse.
    for (size_t at = 1; at + 2 < size;) {
      const size_t unit = Be16(payload + at);
      if (unit > LimitOf(payload[at + 2] & 0x1f)) return false;
      at += 2 + unit;
    }
    return true;
  }
  if (type != kNalFuA) return size <= LimitOf(type);
  if (size < 2) return true;
  if (payload[1] & 0x80) {
    in_unit_ = true;
    unit_limit_ = LimitOf(payload[1] & 0x1f);
    unit_bytes_ = 1;  // the NAL header the fragments leave out
  } else if (!in_unit_) {
    return false;  // continues no unit: the depayloader would drop it too
  }
  unit_bytes_ += size - 2;
  if (payload[1] & 0x40 || unit_bytes_ > unit_limit_) in_unit_ = false;
  return unit_bytes_ <= unit_limit_;
}

bool RtpSourceLatch::Admit(const RtpSource& from, int64_t now_us) {
  if (latched_ && !(from == current_)) {
    const int64_t silence = from.address == current_.address ? kSameHostSilenceUs : kSourceSilenceUs;
    if (now_us - last_seen_us_ < silence) return false;
  }
  latched_ = true;
  current_ = from;
  last_seen_us_ = now_us;
  return true;
}

std::optional<uint8_t> RtpPayloadType(const uint8_t* data, size_t size) {
  if (!data || size < kRtpFixedHeader || data[0] >> 6 != kRtpVersion) return std::nullopt;
  return uint8_t(data[1] & 0x7f);
}

std::optional<uint8_t> PayloadTypeReport::OnDatagram(std::optional<uint8_t> rtp_payload_type, bool admitted,
                                                     int64_t now_us) {
  if (admitted || rtp_payload_type == kH264PayloadType) {
    other_type_since_us_.reset();
    return std::nullopt;
  }
  if (!rtp_payload_type || reported_) return std::nullopt;
  if (!other_type_since_us_) other_type_since_us_ = now_us;
  if (now_us - *other_type_since_us_ < kNothingToDecodeUs) return std::nullopt;
  reported_ = true;
  return rtp_payload_type;
}

std::optional<guint> JitterLatency::OnPacket(uint16_t sequence, int64_t now_us) {
  if (!started_) {
    started_ = true;
    highest_ = sequence;
    calm_since_us_ = now_us;
    return std::nullopt;
  }
  const guint before = latency_ms_;
  if (int16_t(sequence - highest_) < 0) {  // overtaken by a later packet
    latency_ms_ = std::min(latency_ms_ + kJitterStepMs, kMaxJitterBufferMs);
    calm_since_us_ = now_us;
  } else {
    highest_ = sequence;
    if (now_us - calm_since_us_ >= kJitterCalmUs && latency_ms_ > kJitterBufferMs) {
      latency_ms_ -= kJitterStepMs;
      calm_since_us_ = now_us;
    }
  }
  return latency_ms_ != before ? std::optional<guint>(latency_ms_) : std::nullopt;
}

bool PictureWithinBounds(int width, int height) {
  if (width < 1 || height < 1 || width > kMaxPictureSide || height > kMaxPictureSide) return false;
  const int64_t macroblocks = int64_t((width + 15) / 16) * int64_t((height + 15) / 16);
  return macroblocks <= kMaxPictureMacroblocks;
}

int GrantedReceiveBuffer(int reported) {
#if defined(__linux__)
  return reported / 2;
#else
  return reported;
#endif
}

// Whether the video port is bound with address reuse. On Linux reuse only
// shares a port with a program that asked for sharing too; on Windows it
// would take the port from any program that holds it, so there it stays off.
#if defined(G_OS_WIN32)
constexpr gboolean kShareVideoPort = FALSE;
#else
constexpr gboolean kShareVideoPort = TRUE;
#endif

GSocket* OpenVideoPort(int32_t port) {
  GError* error = nullptr;
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, &error);
  if (socket) {
    GInetAddress* any = g_inet_address_new_any(G_SOCKET_FAMILY_IPV4);
    GSocketAddress* address = g_inet_socket_address_new(any, guint16(port));
    if (!g_socket_bind(socket, address, kShareVideoPort, &error)) g_clear_object(&socket);
    g_object_unref(address);
    g_object_unref(any);
  }
  if (!socket) {
    if (g_error_matches(error, G_IO_ERROR, G_IO_ERROR_ADDRESS_IN_USE))
      g_printerr("video port %d is in use by another program\n", port);
    else
      g_printerr("video port %d cannot be opened: %s\n", port, error ? error->message : "");
  }
  g_clear_error(&error);
  return socket;
}

void InstallNetworkGuards(GSocket* socket, GstElement* udp_source, GstElement* jitter_buffer, GstElement* decoder,
                          size_t max_picture_bytes) {
  g_object_set(udp_source, "socket", socket, "close-socket", TRUE, "buffer-size", kReceiveBufferBytes,
               "retrieve-sender-address", TRUE, nullptr);
  g_object_set(jitter_buffer, "latency", kJitterBufferMs, nullptr);
  // Damaged input costs pictures, never the stream; a picture the decoder
  // could not make whole (a lost packet, a join between key frames) is not
  // passed on, so the frame queue keeps the last whole one.
  g_object_set(decoder, "max-errors", -1, "output-corrupt", FALSE, nullptr);

  conventions::ProbeSource(udp_source, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                           FilterRtp, new RtpFilter{{}, {}, {}, jitter_buffer}, Delete<RtpFilter>);
  conventions::ProbeSource(jitter_buffer, GST_PAD_PROBE_TYPE_BUFFER, BoundNalUnits, new NalUnitBound(max_picture_bytes),
                           Delete<NalUnitBound>);
  conventions::ProbeSource(
      decoder,
      GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST | GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM),
      BoundPictureSize, new bool(false), Delete<bool>);
}

void ReportReceiveBuffer(GstElement* udp_source) {
  GSocket* socket = nullptr;
  g_object_get(udp_source, "used-socket", &socket, nullptr);
  if (!socket) return;
  gint reported = 0;
  if (g_socket_get_option(socket, SOL_SOCKET, SO_RCVBUF, &reported, nullptr)) {
    const int granted = GrantedReceiveBuffer(reported);
    if (granted < kReceiveBufferBytes)
      g_printerr("UDP receive buffer is %d bytes of %d asked: the system allows no more\n", granted,
                 kReceiveBufferBytes);
  }
  g_object_unref(socket);
}
