// Packets from the device's own source (its address, port and SSRC) that
// once stopped decoding for good: parameter sets of random bytes, 24 KB and
// more, as one NAL unit or as FU-A fragments, once or as a burst. A real
// x264enc stream runs on loopback; after the packets the frames must come
// back within two key-frame intervals, and the same packets from another
// port must change nothing.
#include <gio/gio.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <random>

#include "engine/engine_slots.h"
#include "engine/frame_queue_reader.h"
#include "engine/strova.h"
#include "tests/output/output_fixture.h"

namespace {

using namespace outputtest;
using Clock = std::chrono::steady_clock;

constexpr int kWidth = 320, kHeight = 240, kFps = 30, kKeyInterval = 15;  // a key frame every 0.5 s
constexpr auto kKeyPeriod = std::chrono::milliseconds(1000 * kKeyInterval / kFps);
constexpr uint32_t kDeviceSsrc = 0x5eed0001;

std::vector<uint8_t> Fixture(const char* name) {
  std::ifstream file(std::string(VANTREL_TESTS_DIR) + "output/fixtures/" + name, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

// A NAL unit of type 7 (SPS) whose other bytes are random.
std::vector<uint8_t> RandomSps(size_t size, uint32_t seed) {
  std::mt19937 random(seed);
  std::vector<uint8_t> nal(size);
  for (auto& byte : nal) byte = uint8_t(random());
  nal[0] = 0x67;
  return nal;
}

GSocket* LoopbackSocket() {
  GSocket* socket = g_socket_new(G_SOCKET_FAMILY_IPV4, G_SOCKET_TYPE_DATAGRAM, G_SOCKET_PROTOCOL_UDP, nullptr);
  GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
  GSocketAddress* address = g_inet_socket_address_new(loopback, 0);
  g_socket_bind(socket, address, FALSE, nullptr);
  g_object_unref(address);
  g_object_unref(loopback);
  return socket;
}

// The device: bars as RTP/H.264 from one socket and SSRC once started; extra packets can
// be sent from that same socket, or from another one, with the stream's
// current sequence number and timestamp.
class Device {
 public:
  explicit Device(int port) : socket_(LoopbackSocket()), other_socket_(LoopbackSocket()) {
    GInetAddress* loopback = g_inet_address_new_loopback(G_SOCKET_FAMILY_IPV4);
    engine_ = g_inet_socket_address_new(loopback, guint16(port));
    g_object_unref(loopback);
    const std::string description =
        "videotestsrc is-live=true ! video/x-raw,format=I420,width=" + std::to_string(kWidth) +
        ",height=" + std::to_string(kHeight) + ",framerate=" + std::to_string(kFps) +
        "/1 ! x264enc tune=zerolatency speed-preset=ultrafast key-int-max=" + std::to_string(kKeyInterval) +
        " ! rtph264pay name=pay pt=96 config-interval=-1 ssrc=" + std::to_string(kDeviceSsrc) +
        " ! udpsink name=out host=127.0.0.1 port=" + std::to_string(port);
    pipeline_ = gst_parse_launch(description.c_str(), nullptr);
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline_), "out");
    g_object_set(out, "socket", socket_, "close-socket", FALSE, nullptr);
    gst_object_unref(out);
    payloader_ = gst_bin_get_by_name(GST_BIN(pipeline_), "pay");
  }
  void Start() { gst_element_set_state(pipeline_, GST_STATE_PLAYING); }
  ~Device() {
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(payloader_);
    gst_object_unref(pipeline_);
    g_object_unref(engine_);
    g_object_unref(other_socket_);
    g_object_unref(socket_);
  }
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;

  // Sends an FU-A start fragment and then `fragments` fragments of 1400
  // bytes that continue it, all of one timestamp, none of them its end.
  void SendEndlessFragment(int fragments) {
    std::vector<uint8_t> fragment(1400, 0x5a);
    for (int i = 0; i <= fragments; ++i) {
      const uint8_t indicator = 0x7c;
      const uint8_t header = uint8_t((i == 0 ? 0x80 : 0) | 5);  // an IDR slice
      Send(socket_, uint16_t(i), 90000, {indicator, header}, fragment.data(), fragment.size());
      if (i % 16 == 15) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  // Sends `nal` as one RTP packet, or as FU-A fragments of up to 1400 bytes.
  void SendNal(const std::vector<uint8_t>& nal, bool fragmented, bool from_device_port) {
    guint seqnum = 0, timestamp = 0;
    g_object_get(payloader_, "seqnum", &seqnum, "timestamp", &timestamp, nullptr);
    GSocket* from = from_device_port ? socket_ : other_socket_;
    if (!fragmented) {
      Send(from, uint16_t(seqnum + 1), timestamp, {}, nal.data(), nal.size());
      return;
    }
    constexpr size_t kFragment = 1400;
    uint16_t next = uint16_t(seqnum + 1);
    for (size_t at = 1; at < nal.size(); at += kFragment) {
      const size_t length = std::min(kFragment, nal.size() - at);
      const uint8_t indicator = uint8_t((nal[0] & 0xe0) | 28);
      const uint8_t header = uint8_t((at == 1 ? 0x80 : 0) | (at + length == nal.size() ? 0x40 : 0) | (nal[0] & 0x1f));
      Send(from, next++, timestamp, {indicator, header}, nal.data() + at, length);
    }
  }

 private:
  void Send(GSocket* from, uint16_t seqnum, uint32_t timestamp, std::vector<uint8_t> packet, const uint8_t* payload,
            size_t size) {
    const uint8_t header[12] = {0x80,
                                96,
                                uint8_t(seqnum >> 8),
                                uint8_t(seqnum),
                                uint8_t(timestamp >> 24),
                                uint8_t(timestamp >> 16),
                                uint8_t(timestamp >> 8),
                                uint8_t(timestamp),
                                uint8_t(kDeviceSsrc >> 24),
                                uint8_t(kDeviceSsrc >> 16),
                                uint8_t(kDeviceSsrc >> 8),
                                uint8_t(kDeviceSsrc)};
    packet.insert(packet.begin(), header, header + sizeof header);
    packet.insert(packet.end(), payload, payload + size);
    g_socket_send_to(from, engine_, reinterpret_cast<const gchar*>(packet.data()), packet.size(), nullptr, nullptr);
  }

  GSocket* socket_;
  GSocket* other_socket_;
  GSocketAddress* engine_;
  GstElement* pipeline_;
  GstElement* payloader_;
};

// Watches read_index: frames completed and the longest time without one.
struct FrameGaps {
  int frames = 0;
  Clock::duration longest{};
};

FrameGaps WatchFrames(const FrameQueueReader& reader, std::chrono::milliseconds span) {
  FrameGaps gaps;
  const auto start = Clock::now();
  auto last_change = start;
  uint32_t last = reader.Header().read_index;
  while (Clock::now() - start < span) {
    const uint32_t now = reader.Header().read_index;
    if (now != last) {
      gaps.frames += int(now - last);
      gaps.longest = std::max(gaps.longest, Clock::now() - last_change);
      last_change = Clock::now();
      last = now;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  gaps.longest = std::max(gaps.longest, Clock::now() - last_change);
  return gaps;
}

struct JunkCase {
  const char* name;
  std::vector<uint8_t> nal;
  bool fragmented;
  int count;
  bool from_device_port;
};

void PrintTo(const JunkCase& c, std::ostream* os) { *os << c.name; }

class JunkParameterSet : public ::testing::TestWithParam<JunkCase> {};

TEST_P(JunkParameterSet, FramesComeBackWithinTwoKeyFrameIntervals) {
  const JunkCase& c = GetParam();
  ASSERT_GE(c.nal.size(), 24u * 1024);

  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", kWidth, kHeight, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  FrameGaps after;
  {
    Device device(port);
    device.Start();
    ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= 10; }, std::chrono::seconds(10)));
    for (int i = 0; i < c.count; ++i) device.SendNal(c.nal, c.fragmented, c.from_device_port);
    after = WatchFrames(reader, std::chrono::seconds(4));
  }
  const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(after.longest).count();
  std::printf("%s: %d frames in the 4 s after, longest gap %lld ms\n", c.name, after.frames,
              static_cast<long long>(longest_ms));
  EXPECT_LE(after.longest, 2 * kKeyPeriod + std::chrono::milliseconds(100)) << "the camera stopped";
  EXPECT_GE(after.frames, 4 * kFps / 2);
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(Packets, JunkParameterSet,
                         ::testing::Values(JunkCase{"Fixture", Fixture("junk-sps-24k.bin"), false, 1, true},
                                           JunkCase{"FixtureBurstOf100", Fixture("junk-sps-24k.bin"), false, 100, true},
                                           JunkCase{"FixtureAsFuA", Fixture("junk-sps-24k.bin"), true, 1, true},
                                           JunkCase{"FixtureFromAnotherPort", Fixture("junk-sps-24k.bin"), false, 1,
                                                    false},
                                           JunkCase{"Random32k", RandomSps(size_t{32} * 1024, 1), false, 1, true},
                                           JunkCase{"Random40k", RandomSps(size_t{40} * 1024, 2), false, 1, true},
                                           JunkCase{"Random64kAsFuA", RandomSps(size_t{64} * 1024, 3), true, 1, true},
                                           JunkCase{"Random64k", RandomSps(65000, 4), false, 1, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// A fragmented NAL unit whose end never comes must not grow the engine
// without bound: 30 MB of fragments, then the device's frames come through.
TEST(EndlessFragment, IsBoundedByTheLargestPictureOfTheSession) {
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", kWidth, kHeight, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  {
    Device device(port);
    device.SendEndlessFragment(1000);  // the chain's pools at their steady size
    g_usleep(300'000);
    const size_t resident_before = ResidentBytes();
    device.SendEndlessFragment(30 * 1000 * 1000 / 1400);
    g_usleep(300'000);
    const size_t resident_after = ResidentBytes();
    std::printf("RSS %zu -> %zu bytes (+%zu KB) after 30 MB of one unending fragment\n", resident_before,
                resident_after, (resident_after - resident_before) / 1024);
#if !defined(__SANITIZE_ADDRESS__)
    EXPECT_LT(resident_after, resident_before + 16ul * 1024 * 1024);
#endif
    device.Start();
    // (Under AddressSanitizer on a loaded machine the backlog takes a while.)
    EXPECT_TRUE(WaitFor([&] { return reader.Header().read_index >= 10; }, std::chrono::seconds(30)));
  }
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

// Puts one RTP packet carrying `payload` in place of the next packet that
// reaches the depayloader, once armed: what the network guard would refuse
// reaches the decoder all the same.
struct PastTheGuard {
  std::vector<uint8_t> payload;
  std::atomic<bool> armed{false};
};

GstPadProbeReturn ReplacePacket(GstPad*, GstPadProbeInfo* info, gpointer data) {
  auto& slip = *static_cast<PastTheGuard*>(data);
  if (!slip.armed.exchange(false)) return GST_PAD_PROBE_OK;
  GstBuffer* original = GST_PAD_PROBE_INFO_BUFFER(info);
  std::vector<uint8_t> packet(12);
  gst_buffer_extract(original, 0, packet.data(), packet.size());
  packet[0] = 0x80;
  packet[1] = 96;  // no marker
  packet.insert(packet.end(), slip.payload.begin(), slip.payload.end());
  GstBuffer* replacement = gst_buffer_new_memdup(packet.data(), packet.size());
  gst_buffer_copy_into(replacement, original, GST_BUFFER_COPY_TIMESTAMPS, 0, -1);
  gst_buffer_unref(original);
  GST_PAD_PROBE_INFO_DATA(info) = replacement;
  return GST_PAD_PROBE_OK;
}

TEST(DecodeWatchdogOnTheRoad, RestartsADecoderStuckOnAJunkParameterSet) {
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", kWidth, kHeight, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  PastTheGuard slip{Fixture("junk-sps-24k.bin")};
  GstPad* depay_in = gst_element_get_static_pad(g_slots.depay, "sink");
  gst_pad_add_probe(depay_in, GST_PAD_PROBE_TYPE_BUFFER, ReplacePacket, &slip, nullptr);
  gst_object_unref(depay_in);

  FrameGaps after;
  testing::internal::CaptureStderr();
  {
    Device device(port);
    device.Start();
    ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= 10; }, std::chrono::seconds(10)));
    slip.armed = true;
    after = WatchFrames(reader, std::chrono::seconds(4));
  }
  const std::string said = testing::internal::GetCapturedStderr();
  const auto longest_ms = std::chrono::duration_cast<std::chrono::milliseconds>(after.longest).count();
  std::printf("junk set past the guard: %d frames in the 4 s after, longest gap %lld ms\n", after.frames,
              static_cast<long long>(longest_ms));
  EXPECT_FALSE(slip.armed) << "the junk set reached the depayloader";
  EXPECT_NE(said.find("Packets arrive but no picture is decoded: decoding restarted\n"), std::string::npos) << said;
  EXPECT_LE(after.longest, 2 * kKeyPeriod + std::chrono::milliseconds(200)) << "the camera stopped";
  EXPECT_GE(after.frames, 4 * kFps / 2);
  EXPECT_EQ(reader.Header().state, 2u) << "the frame queue stays as it was";
  EXPECT_EQ(reader.Header().width, unsigned(kWidth));
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

}  // namespace
