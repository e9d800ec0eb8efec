// The network chain's input: which datagrams count as RTP/H.264 of payload
// type 96, the source latch, the picture-size bound, the socket's receive
// buffer, and frames handed to the frame queue without waiting on the clock.
#include "engine/network_input.h"

#include <gio/gio.h>
#include <gio/gnetworking.h>
#include <gtest/gtest.h>

#include <atomic>
#include <vector>

#include "engine/engine_slots.h"
#include "engine/frame_queue_reader.h"
#include "tests/output/output_fixture.h"

namespace {

using namespace outputtest;

// An RTP packet: first byte (version and flags), payload type, SSRC
// 0x11223344, then `rest` (CSRCs, extension, payload, padding) as given.
std::vector<uint8_t> Rtp(uint8_t first, uint8_t payload_type, const std::vector<uint8_t>& rest) {
  // Twelve header bytes: the given first byte and payload type, sequence number 1, timestamp 9,
  // then the SSRC; admitted packets are checked against that timestamp and SSRC.
  std::vector<uint8_t> packet = {first, payload_type, 0, 1, 0, 0, 0, 9, 0x11, 0x22, 0x33, 0x44};
  for (uint8_t byte : rest) packet.push_back(byte);
  return packet;
}

// One datagram and whether ParseH264Rtp is expected to return a packet for it.
struct PacketCase {
  const char* name;
  std::vector<uint8_t> packet;
  bool admitted;
};

TEST(RtpFilter, AdmitsOnlyWellFormedH264OfPayloadType96) {
  // Traced cases. 0x8f claims fifteen CSRCs (60 bytes) and 0x90 with length 9 claims a 36-byte
  // extension, both past the end. With padding, the last byte counts padding bytes, so {0x41, 0,
  // 2} leaves one payload byte, {0x41, 2} leaves none, and a count of 0 is refused. 0xe5 has the
  // forbidden bit set. The low five bits give the NAL type, so 0x18 is STAP-A, 0x19 STAP-B and
  // 0x7c FU-A.
  const std::vector<PacketCase> cases = {
      {"single NAL (IDR)", Rtp(0x80, 96, {0x65, 0x88}), true},
      {"marker bit set", Rtp(0x80, 0x80 | 96, {0x41, 0x9a}), true},
      {"STAP-A", Rtp(0x80, 96, {0x18, 0, 2, 0x67, 0x42}), true},
      {"FU-A", Rtp(0x80, 96, {0x7c, 0x85, 0x00}), true},
      {"one CSRC", Rtp(0x81, 96, {1, 2, 3, 4, 0x41}), true},
      {"extension of one word", Rtp(0x90, 96, {0xbe, 0xde, 0, 1, 9, 9, 9, 9, 0x41}), true},
      {"padding of two", Rtp(0xa0, 96, {0x41, 0, 2}), true},
      {"header only", Rtp(0x80, 96, {}), false},
      {"shorter than a header", {0x80, 96, 0, 1, 0, 0}, false},
      {"version 1", Rtp(0x40, 96, {0x41}), false},
      {"version 0", Rtp(0x00, 96, {0x41}), false},
      {"payload type 97", Rtp(0x80, 97, {0x41}), false},
      {"payload type 0", Rtp(0x80, 0, {0x41}), false},
      {"CSRCs past the end", Rtp(0x8f, 96, {0x41}), false},
      {"extension past the end", Rtp(0x90, 96, {0xbe, 0xde, 0, 9, 0x41}), false},
      {"padding eats the payload", Rtp(0xa0, 96, {0x41, 2}), false},
      {"padding of zero", Rtp(0xa0, 96, {0x41, 0}), false},
      {"forbidden bit", Rtp(0x80, 96, {0xe5, 0x88}), false},
      {"NAL type 0", Rtp(0x80, 96, {0x60}), false},
      {"STAP-B", Rtp(0x80, 96, {0x19, 0}), false},
      {"NAL type 31", Rtp(0x80, 96, {0x7f}), false},
  };
  for (const PacketCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto packet = ParseH264Rtp(c.packet.data(), c.packet.size());
    EXPECT_EQ(packet.has_value(), c.admitted);
    // The payload must sit between the end of the 12 fixed bytes and the end of the datagram.
    if (packet) {
      EXPECT_EQ(packet->ssrc, 0x11223344u);
      EXPECT_EQ(packet->timestamp, 9u);
      EXPECT_GE(packet->payload, c.packet.data() + 12);
      EXPECT_LE(packet->payload + packet->payload_size, c.packet.data() + c.packet.size());
    }
  }
  // A null buffer of size zero gives no packet.
  EXPECT_FALSE(ParseH264Rtp(nullptr, 0));
}

TEST(RtpFilter, PayloadAndTimestampOfAPacket) {
  // 0xa1 is version 2 with padding and one CSRC, so the payload starts at 12 + 4 = 16. The last
  // byte, 3, strips 0, 0, 3, leaving only 0x65, 0x88, 0x99.
  const std::vector<uint8_t> padded = Rtp(0xa1, 96, {1, 2, 3, 4, 0x65, 0x88, 0x99, 0, 0, 3});
  const auto packet = ParseH264Rtp(padded.data(), padded.size());
  ASSERT_TRUE(packet);
  EXPECT_EQ(packet->timestamp, 9u);
  EXPECT_EQ(packet->payload, padded.data() + 16);
  EXPECT_EQ(packet->payload_size, 3u);
}

// STAP-A gives its first unit's type, read after the two size bytes. FU-A gives the type in its
// second byte only when the start bit 0x80 is set (0x85 yes, 0x05 and 0x45 no). Anything cut too
// short to show a type gives 0.
TEST(RtpFilter, FirstNalTypeOfAPayload) {
  const struct {
    const char* name;
    std::vector<uint8_t> payload;
    uint8_t type;
  } cases[] = {
      {"IDR slice", {0x65, 0x88}, kNalIdrSlice},
      {"SPS", {0x67, 0x42}, kNalSps},
      {"STAP-A led by an SPS", {0x78, 0, 2, 0x67, 0x42}, kNalSps},
      {"STAP-A cut short", {0x78, 0, 2}, 0},
      {"FU-A start of an IDR slice", {0x7c, 0x85, 0}, kNalIdrSlice},
      {"FU-A middle", {0x7c, 0x05, 0}, 0},
      {"FU-A end", {0x7c, 0x45, 0}, 0},
      {"FU-A without its header", {0x7c}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(FirstNalType(c.payload.data(), c.payload.size()), c.type);
  }
}

// A NAL unit of `type` and `size` bytes (header included).
std::vector<uint8_t> Nal(uint8_t type, size_t size) {
  // Filler bytes behind a header of 0x60 | type: forbidden bit clear and NRI set, so an SPS begins
  // 0x67.
  std::vector<uint8_t> nal(size, 0x5a);
  nal[0] = uint8_t(0x60 | type);
  return nal;
}

std::vector<uint8_t> StapA(const std::vector<std::vector<uint8_t>>& units) {
  // STAP-A header 0x78 (NRI set, type 24), then each unit behind its size as two big-endian bytes.
  std::vector<uint8_t> payload = {0x78};
  for (const auto& unit : units) {
    payload.push_back(uint8_t(unit.size() >> 8));
    payload.push_back(uint8_t(unit.size()));
    payload.insert(payload.end(), unit.begin(), unit.end());
  }
  return payload;
}

// The FU-A fragments of `nal`, `fragment` bytes of it each.
std::vector<std::vector<uint8_t>> FuA(const std::vector<uint8_t>& nal, size_t fragment) {
  std::vector<std::vector<uint8_t>> packets;
  // Starts at 1 because the NAL header is not copied: its F and NRI bits go into the FU indicator
  // and its type into the FU header, with the start bit on the first fragment and the end bit on
  // the last. A 3000-byte unit in 1400-byte fragments carries 2999 bytes as 1400, 1400 and 199:
  // three packets.
  for (size_t at = 1; at < nal.size(); at += fragment) {
    const size_t length = std::min(fragment, nal.size() - at);
    std::vector<uint8_t> packet = {
        uint8_t((nal[0] & 0xe0) | kNalFuA),
        uint8_t((at == 1 ? 0x80 : 0) | (at + length == nal.size() ? 0x40 : 0) | (nal[0] & 0x1f))};
    packet.insert(packet.end(), nal.begin() + long(at), nal.begin() + long(at + length));
    packets.push_back(std::move(packet));
  }
  return packets;
}

constexpr size_t kPicture = 100000;

// How many of `payloads`, given in order to one bound, it admits.
size_t Admitted(const std::vector<std::vector<uint8_t>>& payloads) {
  // One bound for the whole sequence, so a fragmented unit's size accumulates across its FU-A
  // packets in order.
  NalUnitBound bound(kPicture);
  size_t admitted = 0;
  for (const auto& payload : payloads) admitted += bound.Admit(payload.data(), payload.size());
  return admitted;
}

TEST(NalUnitBound, PassesRealSizesAndRefusesLargerOnesHoweverTheyCome) {
  const size_t max = kMaxParameterSetBytes;
  const struct {
    const char* name;
    std::vector<std::vector<uint8_t>> payloads;
    size_t admitted;
  } cases[] = {
      {"SPS of the bound", {Nal(kNalSps, max)}, 1},
      {"SPS one byte over", {Nal(kNalSps, max + 1)}, 0},
      {"PPS of 24 KB", {Nal(kNalPps, size_t{24} * 1024)}, 0},
      {"IDR slice of 60 KB", {Nal(kNalIdrSlice, 60000)}, 1},
      {"STAP-A of real sets", {StapA({Nal(kNalSps, 30), Nal(kNalPps, 8)})}, 1},
      {"STAP-A with a 2 KB PPS", {StapA({Nal(kNalSps, 30), Nal(kNalPps, 2048)})}, 0},
      {"STAP-A claiming a 64 KB SPS", {{0x78, 0xff, 0xff, 0x67}}, 0},
      {"STAP-A whose sizes overrun it: the depayloader's to refuse", {{0x78, 0, 5, 0x65}}, 1},
      {"FU-A SPS within the bound", FuA(Nal(kNalSps, max), 300), 4},
      {"FU-A SPS of 24 KB in 1400-byte fragments", FuA(Nal(kNalSps, size_t{24} * 1024), 1400), 0},
      {"FU-A SPS of 2 KB in 400-byte fragments: the first two pass", FuA(Nal(kNalSps, 2048), 400), 2},
      {"FU-A IDR slice of 60 KB", FuA(Nal(kNalIdrSlice, 60000), 1400), 43},
      {"IDR slice of a coded picture's bound", FuA(Nal(kNalIdrSlice, kPicture), 1400), 72},
      {"IDR slice one byte over: all but its last fragment", FuA(Nal(kNalIdrSlice, kPicture + 1), 1400), 71},
      {"FU-A continuation without a start", {FuA(Nal(kNalIdrSlice, 3000), 1400)[1]}, 0},
      {"STAP-A with a unit over a picture's bound", {{0x78, 0xff, 0xff, 0x65}}, 1},
  };
  // A 60000-byte slice carries 59999 bytes as 42 full fragments and one of 1199, so all 43 pass.
  // At kPicture bytes it is 71 full fragments and one of 599, giving 72. One byte more makes the
  // last fragment 600 bytes, and that one alone is refused.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Admitted(c.payloads), c.admitted);
  }
  // A slice that follows a refused set is not held against it.
  auto stream = FuA(Nal(kNalSps, 4096), 1400);
  for (auto& fragment : FuA(Nal(kNalIdrSlice, 3000), 1400)) stream.push_back(fragment);
  EXPECT_EQ(Admitted(stream), 3u);
  // A fragmented unit whose end was lost ends at the next start.
  auto cut = FuA(Nal(kNalIdrSlice, 3000), 1400);
  cut.pop_back();
  for (auto& fragment : FuA(Nal(kNalIdrSlice, 3000), 1400)) cut.push_back(fragment);
  EXPECT_EQ(Admitted(cut), 5u);
}

TEST(NalUnitBound, CodedPictureBoundOfASession) {
  // Macroblocks across times macroblocks down times 1360, with 1080 rows rounding up to 68. The
  // portrait case fits a floor of 1280 wide and 720 high applied to each side separately: 720 wide
  // becomes 1280, giving 80 by 80.
  EXPECT_EQ(MaxCodedPictureBytes(1920, 1080), 120u * 68 * 1360);
  EXPECT_EQ(MaxCodedPictureBytes(3840, 2160), 240u * 135 * 1360);
  EXPECT_EQ(MaxCodedPictureBytes(320, 240), MaxCodedPictureBytes(1280, 720)) << "small sessions count as 720p";
  EXPECT_EQ(MaxCodedPictureBytes(0, -5), MaxCodedPictureBytes(1280, 720));
  EXPECT_EQ(MaxCodedPictureBytes(720, 1280), 80u * 80 * 1360) << "portrait: each side on its own";
}

TEST(RtpFilter, LatchKeepsTheFirstSourceUntilItFallsSilent) {
  RtpSource device;
  device.address = {127, 0, 0, 1};
  device.port = 40000;
  device.ssrc = 7;
  RtpSource other_port = device, other_ssrc = device, other_host = device;
  other_port.port = 40001;
  other_ssrc.ssrc = 8;
  other_host.address = {127, 0, 0, 2};

  // A source is its address, port and SSRC together; a change in any one of them is another
  // source.
  RtpSourceLatch latch;
  const int64_t s = G_USEC_PER_SEC;
  EXPECT_TRUE(latch.Admit(device, 0));
  EXPECT_FALSE(latch.Admit(other_port, 1));
  EXPECT_FALSE(latch.Admit(other_ssrc, 2));
  EXPECT_FALSE(latch.Admit(other_host, 3));
  // This packet restarts the device's silence, so the other host must wait kSourceSilenceUs from
  // here however often it tries; refused tries refresh nothing.
  EXPECT_TRUE(latch.Admit(device, s));
  // Others sending all along do not keep the device's place open for them.
  EXPECT_FALSE(latch.Admit(other_host, 2 * s + s / 2));
  EXPECT_FALSE(latch.Admit(other_host, s + kSourceSilenceUs - 1));
  // Now the other host holds the latch. The device waits kSourceSilenceUs after that host's last
  // admitted packet, which is until s + 2 * kSourceSilenceUs.
  EXPECT_TRUE(latch.Admit(other_host, s + kSourceSilenceUs));
  EXPECT_FALSE(latch.Admit(device, s + kSourceSilenceUs + 1)) << "the device now waits its turn";
  EXPECT_TRUE(latch.Admit(device, s + 2 * kSourceSilenceUs));
}

TEST(RtpFilter, LatchTakesARestartedStreamOfTheSameHostAtOnce) {
  RtpSource device;
  device.address = {127, 0, 0, 1};
  device.port = 40000;
  device.ssrc = 7;
  RtpSource restarted = device, other_host = device;
  restarted.port = 40002;
  restarted.ssrc = 9;
  other_host.address = {127, 0, 0, 2};

  RtpSourceLatch latch;
  EXPECT_TRUE(latch.Admit(device, 0));
  // A stream from the same address with a new port and SSRC waits kSameHostSilenceUs after the
  // held stream's last packet. Another host still needs the longer silence, as the refusal at 557
  // shows.
  EXPECT_FALSE(latch.Admit(restarted, kSameHostSilenceUs - 1)) << "both streams of the host send";
  EXPECT_TRUE(latch.Admit(device, kSameHostSilenceUs));
  const int64_t last = kSameHostSilenceUs;
  EXPECT_FALSE(latch.Admit(other_host, last + kSameHostSilenceUs)) << "another host still waits the full silence";
  EXPECT_TRUE(latch.Admit(restarted, last + kSameHostSilenceUs));
  EXPECT_FALSE(latch.Admit(device, last + kSameHostSilenceUs + 1)) << "the old stream does not take it back at once";
  // Only the SSRC changed: the same rule.
  RtpSource new_ssrc = restarted;
  new_ssrc.ssrc = 10;
  // The restarted stream's last packet was at last + kSameHostSilenceUs, so this one comes
  // kSameHostSilenceUs + 1 later and is taken.
  EXPECT_TRUE(latch.Admit(new_ssrc, last + 2 * kSameHostSilenceUs + 1));
}

TEST(RtpFilter, PayloadTypeOfAnythingRtp) {
  // The marker bit is masked off. A version other than 2, or fewer than 12 bytes, gives nullopt.
  EXPECT_EQ(RtpPayloadType(Rtp(0x80, 97, {}).data(), 12), 97);
  EXPECT_EQ(RtpPayloadType(Rtp(0x80, 0x80 | 96, {}).data(), 12), 96) << "marker bit left out";
  EXPECT_EQ(RtpPayloadType(Rtp(0x40, 97, {}).data(), 12), std::nullopt) << "version 1";
  EXPECT_EQ(RtpPayloadType(Rtp(0x80, 97, {}).data(), 11), std::nullopt);
}

TEST(RtpFilter, ReportsAnotherPayloadTypeOnceWhenNothingElseArrives) {
  const int64_t t = kNothingToDecodeUs;
  // Fires once, kNothingToDecodeUs after the first datagram of another type. Non-RTP datagrams
  // neither start nor reset the wait.
  PayloadTypeReport report;
  EXPECT_EQ(report.OnDatagram(97, false, 0), std::nullopt);
  EXPECT_EQ(report.OnDatagram(std::nullopt, false, t / 2), std::nullopt) << "not RTP: no word about it";
  EXPECT_EQ(report.OnDatagram(97, false, t - 1), std::nullopt);
  EXPECT_EQ(report.OnDatagram(97, false, t), 97);
  EXPECT_EQ(report.OnDatagram(97, false, 2 * t), std::nullopt) << "once";

  PayloadTypeReport mixed;
  // true marks a payload-type-96 packet the latch admitted. The one at t / 2 holds the report back
  // at t; by 2 * t the wait has passed.
  EXPECT_EQ(mixed.OnDatagram(97, false, 0), std::nullopt);
  EXPECT_EQ(mixed.OnDatagram(96, true, t / 2), std::nullopt);
  EXPECT_EQ(mixed.OnDatagram(97, false, t), std::nullopt) << "the device's stream arrives as well";
  EXPECT_EQ(mixed.OnDatagram(97, false, 2 * t), 97) << "a full wait after the last packet of its own";

  PayloadTypeReport refused;  // payload type 96 from a host the latch refuses is no other type
  EXPECT_EQ(refused.OnDatagram(96, false, 0), std::nullopt);
  EXPECT_EQ(refused.OnDatagram(96, false, 2 * t), std::nullopt);
}

TEST(JitterLatency, GrowsWithDisorderAndShrinksWhenCalm) {
  JitterLatency latency;
  const int64_t ms = 1000;
  int64_t now = 0;
  // Starting five below 65535, the in-order run wraps through zero without changing the latency.
  uint16_t sequence = 65530;  // wraps on the way
  EXPECT_EQ(latency.OnPacket(sequence, now), std::nullopt);
  for (int i = 0; i < 100; ++i) EXPECT_EQ(latency.OnPacket(++sequence, now += 3 * ms), std::nullopt) << "in order";
  // One packet overtaken by the next.
  EXPECT_EQ(latency.OnPacket(sequence + 2, now += 3 * ms), std::nullopt);
  EXPECT_EQ(latency.OnPacket(sequence + 1, now += 3 * ms), kJitterBufferMs + kJitterStepMs);
  sequence += 2;
  // Many more: up to the ceiling and no further.
  for (int i = 0; i < 20; ++i) {
    latency.OnPacket(sequence + 2, now += 3 * ms);
    latency.OnPacket(sequence + 1, now += 3 * ms);
    sequence += 2;
  }
  EXPECT_EQ(latency.OnPacket(sequence + 2, now += 3 * ms), std::nullopt);
  EXPECT_EQ(latency.OnPacket(sequence + 1, now += 3 * ms), std::nullopt) << "already at " << kMaxJitterBufferMs;
  sequence += 2;
  // Calm: a step down for each calm span, back to the start and no lower.
  std::vector<guint> steps;
  // 5000 packets 10 ms apart give 50 s of calm. The expected steps fall by 10 ms per calm span to
  // 30 and stay there.
  for (int i = 0; i < 5000; ++i) {
    if (const auto changed = latency.OnPacket(++sequence, now += 10 * ms)) steps.push_back(*changed);
  }
  EXPECT_EQ(steps, (std::vector<guint>{90, 80, 70, 60, 50, 40, 30}));
}

TEST(PictureBound, EachSideAndTheAreaOfLevel62) {
  struct Case {
    int width, height;
    bool within;
  } const cases[] = {
      {1920, 1080, true}, {8192, 4320, true}, {4320, 8192, true},    {8192, 16, true},    {1, 1, true},
      {8193, 16, false},  {16, 8193, false},  {8192, 4352, true},    {8192, 4368, false}, {8192, 8192, false},
      {0, 480, false},    {640, -480, false}, {INT32_MAX, 1, false},
  };
  // Each side may be at most 8192, and the area is capped too. 8192 x 4352 is 512 x 272 = 139264
  // macroblocks and passes; 4368 rows make 273 and fail. Zero, negative and INT32_MAX sides are
  // refused.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    EXPECT_EQ(PictureWithinBounds(c.width, c.height), c.within);
  }
}

TEST(ReceiveBuffer, TheSocketHoldsWhatWasAskedOrTheEngineSaysWhyNot) {
  ASSERT_EQ(strova_init(1), 1);
  // Standard error is captured across the start, where a short receive buffer is reported.
  testing::internal::CaptureStderr();
  ASSERT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", 320, 240, 30, 1), 1);
  const std::string said = testing::internal::GetCapturedStderr();

  gint asked = 0;
  GSocket* socket = nullptr;
  // g_object_get hands over a reference to the socket, dropped once its option is read.
  g_object_get(g_slots.source, "buffer-size", &asked, "used-socket", &socket, nullptr);
  EXPECT_EQ(asked, kReceiveBufferBytes);
  ASSERT_NE(socket, nullptr) << "the source has opened its socket when the start returns";
  gint reported = 0;
  ASSERT_TRUE(g_socket_get_option(socket, SOL_SOCKET, SO_RCVBUF, &reported, nullptr));
  g_object_unref(socket);
  // The reported SO_RCVBUF goes through GrantedReceiveBuffer first. The system may grant less than
  // asked, so either outcome passes, provided standard error says so exactly when the grant falls
  // short.
  const int granted = GrantedReceiveBuffer(reported);
  std::printf("receive buffer granted: %d bytes\n", granted);
  if (granted >= kReceiveBufferBytes) {
    EXPECT_EQ(said.find("UDP receive buffer"), std::string::npos) << said;
  } else {
    EXPECT_NE(said.find("UDP receive buffer is " + std::to_string(granted) + " bytes of " +
                        std::to_string(kReceiveBufferBytes) + " asked"),
              std::string::npos)
        << said;
  }
  strova_endoutput();
  strova_release();
}

// Counts the decoder's pictures and, at each one, how many frames the queue
// had completed by then.
struct DecodeLog {
  const FrameQueueReader* reader;
  std::atomic<int> decoded{0};
  std::atomic<int> late{0};  // pictures whose predecessor was not yet in the queue
};

GstPadProbeReturn OnDecoded(GstPad*, GstPadProbeInfo*, gpointer data) {
  auto& log = *static_cast<DecodeLog*>(data);
  // before counts pictures decoded ahead of this one. If every earlier frame reached the queue,
  // read_index has reached before; a lower value marks this picture late. The counters are atomic
  // because the probe runs on the streaming thread.
  const int before = log.decoded++;
  if (int64_t(log.reader->Header().read_index) < before) ++log.late;
  return GST_PAD_PROBE_OK;
}

TEST(AppSink, HandsEveryFrameOverWithoutWaitingOnTheClock) {
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", 320, 240, 30, 1), 1);
  gboolean sync = TRUE;
  g_object_get(g_slots.sink, "sync", &sync, nullptr);
  // The sink must not wait on the clock, so each frame goes to the queue as soon as it is decoded.
  EXPECT_FALSE(sync);

  // A pipeline latency far above the frame interval: a sink that waited for
  // each frame's time would still hold it when the next one is decoded.
  gst_pipeline_set_latency(GST_PIPELINE(g_slots.pipeline), 2 * GST_SECOND);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  DecodeLog log{&reader};
  GstPad* decoded = gst_element_get_static_pad(g_slots.decoder, "src");
  gst_pad_add_probe(decoded, GST_PAD_PROBE_TYPE_BUFFER, OnDecoded, &log, nullptr);
  gst_object_unref(decoded);

  auto sender = std::make_unique<RtpSender>(port, 320, 240, 5);  // one frame every 200 ms
  ASSERT_TRUE(sender->ok());
  // Eight pictures 200 ms apart take about 1.6 s; none may find its predecessor still missing from
  // the queue.
  ASSERT_TRUE(WaitFor([&] { return log.decoded >= 8; }, std::chrono::seconds(10)));
  EXPECT_EQ(log.late, 0) << "of " << log.decoded << " pictures";
  sender.reset();
  strova_endoutput();
  strova_release();
}

}  // namespace
