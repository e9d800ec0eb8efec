// Streams that arrive but can give no picture: RTP of another payload type,
// and H.264 whose parameter sets never come in band. A real x264enc stream
// runs on loopback; within a few seconds one line on standard error says what
// arrives and why nothing can be shown, and no frame reaches the queue.
#include <gtest/gtest.h>

#include "engine/frame_queue_reader.h"
#include "engine/network_input.h"
#include "engine/strova.h"
#include "tests/output/output_fixture.h"

namespace {

using namespace outputtest;

// Counts any STAP-A whatever it aggregates, and any payload where FirstNalType finds an SPS or
// PPS, including an FU-A start. Buffers that fail to map, or are not RTP/H.264 of type 96, are
// kept.
bool IsParameterSetPacket(GstBuffer* buffer) {
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return false;
  const auto packet = ParseH264Rtp(map.data, map.size);
  const bool parameter_sets = packet && ((packet->payload[0] & 0x1f) == kNalStapA ||
                                         FirstNalType(packet->payload, packet->payload_size) == kNalSps ||
                                         FirstNalType(packet->payload, packet->payload_size) == kNalPps);
  gst_buffer_unmap(buffer, &map);
  return parameter_sets;
}

// Takes SPS and PPS (alone or aggregated) out of the payloader's output.
GstPadProbeReturn DropParameterSets(GstPad*, GstPadProbeInfo* info, gpointer) {
  if (info->type & GST_PAD_PROBE_TYPE_BUFFER)
    return IsParameterSetPacket(GST_PAD_PROBE_INFO_BUFFER(info)) ? GST_PAD_PROBE_DROP : GST_PAD_PROBE_OK;
  // The list may be shared, so the writable one, possibly a copy, goes back into the probe info
  // for the removals to take effect.
  GstBufferList* list = gst_buffer_list_make_writable(GST_PAD_PROBE_INFO_BUFFER_LIST(info));
  GST_PAD_PROBE_INFO_DATA(info) = list;
  gst_buffer_list_foreach(
      list,
      [](GstBuffer** buffer, guint, gpointer) -> gboolean {
        // gst_clear_buffer drops the buffer and leaves a null entry, which gst_buffer_list_foreach
        // removes from the list.
        if (IsParameterSetPacket(*buffer)) gst_clear_buffer(buffer);
        return TRUE;
      },
      nullptr);
  return GST_PAD_PROBE_OK;
}

struct SilentCase {
  const char* name;
  int payload_type;
  bool parameter_sets;
  const char* said;
};

// Names each parameter in test output by its case name.
void PrintTo(const SilentCase& c, std::ostream* os) { *os << c.name; }

class NothingToDecode : public ::testing::TestWithParam<SilentCase> {};

TEST_P(NothingToDecode, OneLineSaysWhy) {
  const SilentCase& c = GetParam();
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", 320, 240, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  const std::string description =
      "videotestsrc is-live=true ! video/x-raw,format=I420,width=320,height=240,framerate=30/1 ! "
      "x264enc tune=zerolatency speed-preset=ultrafast key-int-max=15 ! rtph264pay name=pay config-interval=-1 pt=" +
      std::to_string(c.payload_type) + " ! udpsink host=127.0.0.1 port=" + std::to_string(port);
  GstElement* sender = gst_parse_launch(description.c_str(), nullptr);
  ASSERT_NE(sender, nullptr);
  if (!c.parameter_sets) {
    GstElement* pay = gst_bin_get_by_name(GST_BIN(sender), "pay");
    GstPad* out = gst_element_get_static_pad(pay, "src");
    gst_pad_add_probe(out, GstPadProbeType(GST_PAD_PROBE_TYPE_BUFFER | GST_PAD_PROBE_TYPE_BUFFER_LIST),
                      DropParameterSets, nullptr, nullptr);
    gst_object_unref(out);
    gst_object_unref(pay);
  }
  testing::internal::CaptureStderr();
  gst_element_set_state(sender, GST_STATE_PLAYING);
  // Waits kNothingToDecodeUs plus a second, so the engine's line is written before the capture
  // ends.
  g_usleep(kNothingToDecodeUs + G_USEC_PER_SEC);
  const std::string said = testing::internal::GetCapturedStderr();
  gst_element_set_state(sender, GST_STATE_NULL);
  gst_object_unref(sender);
  // Exactly one line is written, and no frame reaches the queue.
  EXPECT_EQ(said, std::string(c.said) + "\n");
  EXPECT_EQ(reader.Header().read_index, 0u);
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(
    Streams, NothingToDecode,
    ::testing::Values(SilentCase{"PayloadType97", 97, true, "RTP payload type 97 ignored: expected 96"},
                      SilentCase{"NoParameterSets", 96, false,
                                 "H.264 without SPS/PPS in the stream: nothing to decode until they arrive"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
