// Output pipeline with real video: H.264 over RTP from a sender on loopback,
// or the camera chain, lands in the frame queue as NV12 of the sent size with
// the sent picture, byte for byte the decoder's picture converted to NV12;
// the end closes the queue. Also 200 start/stop cycles with no growth in
// memory or open file descriptors.
#include <dirent.h>
#include <gst/base/gstbasetransform.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/engine_slots.h"
#include "engine/frame_queue_reader.h"
#include "engine/strova.h"
#include "tests/output/output_fixture.h"

namespace {

using namespace outputtest;

// Compares the newest frame in the queue with the pattern at the bar centres;
// the encoder may move a value by a few steps.
void ExpectBars(const FrameQueueReader& reader, int width, int height) {
  const Nv12Frame expected = ReferenceFrame(width, height);
  ASSERT_EQ(expected.stride, width);
  FrameQueueReader::Frame frame;
  ASSERT_EQ(reader.CopyNewestFrame(frame), FrameQueueReader::Copy::Copied);
  Nv12Frame got{width, height, width, frame.pixels};
  for (auto [x, y] : BarCentres(width, height)) {
    SCOPED_TRACE("bar at x=" + std::to_string(x));
    EXPECT_NEAR(got.Y(x, y), expected.Y(x, y), 8);
    EXPECT_NEAR(got.U(x, y), expected.U(x, y), 8);
    EXPECT_NEAR(got.V(x, y), expected.V(x, y), 8);
  }
}

struct Size {
  int width, height;
};

class NetworkVideo : public ::testing::TestWithParam<Size> {};

TEST_P(NetworkVideo, FramesArriveAsNv12OfTheSentSizeAndPicture) {
  const auto [width, height] = GetParam();
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  // The client's call: only the port and the size matter to the network chain.
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", width, height, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Header().state, 1u);
  EXPECT_EQ(reader.Header().width, unsigned(width));
  EXPECT_EQ(reader.Header().height, unsigned(height));

  auto sender = std::make_unique<RtpSender>(port, width, height);
  ASSERT_TRUE(sender->ok());
  ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= 20; }, std::chrono::seconds(10)));
  EXPECT_EQ(reader.Header().state, 2u);
  EXPECT_GE(reader.Header().write_index, reader.Header().read_index);
  EXPECT_LE(reader.Header().write_index, reader.Header().read_index + 1);
  ExpectBars(reader, width, height);

  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deleting pipeline\n");
  EXPECT_EQ(reader.Header().state, 3u);
  const uint32_t last = reader.Header().read_index;
  EXPECT_EQ(reader.Header().write_index, last);
  g_usleep(200'000);
  EXPECT_EQ(reader.Header().read_index, last) << "no frame is written after the end";
  sender.reset();
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, NetworkVideo, ::testing::Values(Size{320, 240}, Size{352, 288}), [](const auto& info) {
  return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
});

struct CameraCase {
  const char* name;
  int device_index;
  const char* media_type;
};

class CameraVideo : public ::testing::TestWithParam<CameraCase> {};

TEST_P(CameraVideo, FramesOfTheCameraReachTheQueue) {
  const CameraCase& c = GetParam();
  testcamera::Register();
  ASSERT_EQ(strova_init(1), 1);
  ASSERT_EQ(strova_startoutput(c.device_index, nullptr, 0, c.media_type, 320, 240, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= 5; }, std::chrono::seconds(10)));
  // The test camera sends the same bars (in the JPEG case through its codec).
  ExpectBars(reader, 320, 240);
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(reader.Header().state, 3u);
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(Cameras, CameraVideo,
                         ::testing::Values(CameraCase{"Raw", 0, "video/x-raw"}, CameraCase{"Jpeg", 1, "image/jpeg"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A stream that changes its size within the session (an encoder restarted at
// another size, a phone turned): the queue keeps the session's size and
// layout, and the picture is scaled into it whole, keeping its aspect ratio
// between black bars. The session is 320x240 (4:3).
struct SizeChange {
  const char* name;
  int width, height;                  // the stream after the change
  int content_width, content_height;  // where its picture lands, centred
};

void PrintTo(const SizeChange& c, std::ostream* os) { *os << c.name; }

class SizeChangeInSession : public ::testing::TestWithParam<SizeChange> {};

TEST_P(SizeChangeInSession, PictureIsScaledIntoTheSessionWhole) {
  const SizeChange& c = GetParam();
  constexpr int kWidth = 320, kHeight = 240;
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", kWidth, kHeight, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  auto sender = std::make_unique<RtpSender>(port, kWidth, kHeight);
  ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= 10; }, std::chrono::seconds(10)));
  EXPECT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(g_slots.scaler)))
      << "pictures of the session's size pass the scaler untouched";
  EXPECT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(g_slots.converter)))
      << "the decoder's I420 passes the converter untouched";

  sender = std::make_unique<RtpSender>(port, c.width, c.height);  // the same host: taken at once
  const uint32_t changed_at = reader.Header().read_index;
  ASSERT_TRUE(WaitFor([&] { return reader.Header().read_index >= changed_at + 20; }, std::chrono::seconds(10)));
  EXPECT_EQ(reader.Header().width, unsigned(kWidth));
  EXPECT_EQ(reader.Header().height, unsigned(kHeight));
  EXPECT_FALSE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(g_slots.scaler)));

  FrameQueueReader::Frame frame;
  ASSERT_EQ(reader.CopyNewestFrame(frame), FrameQueueReader::Copy::Copied);
  const Nv12Frame got{kWidth, kHeight, kWidth, frame.pixels};
  const int left = (kWidth - c.content_width) / 2, top = (kHeight - c.content_height) / 2;
  // The bars of the whole picture, scaled, at their places.
  const Nv12Frame expected = ReferenceFrame(c.content_width, c.content_height);
  for (auto [x, y] : BarCentres(c.content_width, c.content_height)) {
    SCOPED_TRACE("bar at x=" + std::to_string(x));
    EXPECT_NEAR(got.Y(left + x, top + y), expected.Y(x, y), 12);
    EXPECT_NEAR(got.U(left + x, top + y), expected.U(x, y), 12);
    EXPECT_NEAR(got.V(left + x, top + y), expected.V(x, y), 12);
  }
  // Black around it.
  for (int y = 0; y < kHeight; y += 7) {
    for (int x = 0; x < kWidth; x += 7) {
      const bool border = x < left - 1 || x > left + c.content_width || y < top - 1 || y > top + c.content_height;
      if (border) ASSERT_LE(got.Y(x, y), 20) << x << "," << y;
    }
  }
  sender.reset();
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(Streams, SizeChangeInSession,
                         ::testing::Values(SizeChange{"LargerAndWider", 640, 360, 320, 180},
                                           SizeChange{"SmallerSameShape", 160, 120, 320, 240},
                                           SizeChange{"Portrait", 240, 320, 180, 240}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every frame in the queue is, byte for byte, the decoder's picture as
// GStreamer's converter makes NV12 of it: what the frame queue held when a
// videoconvert element did the conversion. The decoder's pictures are taken
// off its pad, converted here and kept by timestamp.
class DecodedPictures {
 public:
  explicit DecodedPictures(GstElement* decoder) : pad_(gst_element_get_static_pad(decoder, "src")) {
    probe_ = gst_pad_add_probe(pad_, GST_PAD_PROBE_TYPE_BUFFER, Keep, this, nullptr);
  }
  ~DecodedPictures() {
    gst_pad_remove_probe(pad_, probe_);
    gst_object_unref(pad_);
  }
  std::optional<std::vector<uint8_t>> Nv12At(uint64_t timestamp) {
    std::lock_guard<std::mutex> guard(lock_);
    const auto it = pictures_.find(timestamp);
    if (it == pictures_.end()) return std::nullopt;
    return it->second;
  }

 private:
  static GstPadProbeReturn Keep(GstPad* pad, GstPadProbeInfo* info, gpointer self) {
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    GstCaps* caps = gst_pad_get_current_caps(pad);
    GstVideoInfo in, out;
    GstVideoFrame from;
    if (caps && gst_video_info_from_caps(&in, caps) && gst_video_frame_map(&from, &in, buffer, GST_MAP_READ)) {
      // Packed NV12, rows of the width: the queue's layout for even sides.
      gst_video_info_set_format(&out, GST_VIDEO_FORMAT_NV12, in.width, in.height);
      // As videoconvert negotiates it: only the layout changes.
      out.colorimetry = in.colorimetry;
      out.chroma_site = in.chroma_site;
      out.fps_n = in.fps_n;
      out.fps_d = in.fps_d;
      out.par_n = in.par_n;
      out.par_d = in.par_d;
      out.stride[0] = out.stride[1] = in.width;
      out.offset[1] = size_t(in.width) * in.height;
      std::vector<uint8_t> nv12(size_t(in.width) * in.height * 3 / 2);
      GstVideoFrame to{};
      to.info = out;
      to.data[0] = nv12.data();
      to.data[1] = nv12.data() + out.offset[1];
      GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr);
      gst_video_converter_frame(converter, &from, &to);
      gst_video_converter_free(converter);
      gst_video_frame_unmap(&from);
      auto& pictures = static_cast<DecodedPictures*>(self)->pictures_;
      std::lock_guard<std::mutex> guard(static_cast<DecodedPictures*>(self)->lock_);
      pictures[GST_BUFFER_PTS(buffer)] = std::move(nv12);
      if (pictures.size() > 8) pictures.erase(pictures.begin());  // the queue holds only the newest
    }
    if (caps) gst_caps_unref(caps);
    return GST_PAD_PROBE_OK;
  }

  GstPad* pad_;
  gulong probe_ = 0;
  std::mutex lock_;
  std::map<uint64_t, std::vector<uint8_t>> pictures_;
};

class ByteForByte : public ::testing::TestWithParam<Size> {};

TEST_P(ByteForByte, QueueHoldsTheDecodersPicturesConvertedToNv12) {
  const auto [width, height] = GetParam();
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", width, height, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  auto pictures = std::make_unique<DecodedPictures>(g_slots.decoder);
  auto sender = std::make_unique<RtpSender>(port, width, height);
  int compared = 0;
  uint32_t last_index = 0;
  FrameQueueReader::Frame frame;
  WaitFor(
      [&] {
        if (reader.CopyNewestFrame(frame) != FrameQueueReader::Copy::Copied || frame.index == last_index) return false;
        if (const auto expected = pictures->Nv12At(frame.timestamp)) {
          EXPECT_TRUE(*expected == frame.pixels) << "frame at " << frame.timestamp;
          last_index = frame.index;
          ++compared;
        }
        return compared >= 10;
      },
      std::chrono::seconds(10));
  EXPECT_GE(compared, 10);
  sender.reset();
  EXPECT_EQ(strova_endoutput(), 1);
  pictures.reset();
  strova_release();
}

INSTANTIATE_TEST_SUITE_P(Sizes, ByteForByte, ::testing::Values(Size{1366, 768}, Size{360, 640}, Size{642, 482}),
                         [](const auto& info) {
                           return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

size_t OpenFileDescriptors() {
  size_t count = 0;
  if (DIR* dir = opendir("/proc/self/fd")) {
    while (readdir(dir)) ++count;
    closedir(dir);
  }
  return count;
}

TEST(OutputCycles, TwoHundredStartsAndEndsDoNotGrow) {
  ASSERT_EQ(strova_init(1), 1);
  const int port = FreeUdpPort();
  auto sender = std::make_unique<RtpSender>(port, 320, 240, 60);
  ASSERT_TRUE(sender->ok());
  int with_frames = 0;
  const auto cycle = [&] {
    ASSERT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", 320, 240, 30, 1), 1);
    FrameQueueReader reader;
    ASSERT_TRUE(reader.Open());
    if (WaitFor([&] { return reader.Header().read_index > 0; }, std::chrono::seconds(2))) ++with_frames;
    testing::internal::CaptureStdout();
    ASSERT_EQ(strova_endoutput(), 1);
    testing::internal::GetCapturedStdout();
    ASSERT_EQ(reader.Header().state, 3u);
  };
  for (int i = 0; i < 10; ++i) cycle();  // let GStreamer's own caches fill
  const size_t fds = OpenFileDescriptors();
  const size_t rss = ResidentBytes();
  for (int i = 0; i < 200; ++i) cycle();
  EXPECT_EQ(OpenFileDescriptors(), fds);
#if !defined(__SANITIZE_ADDRESS__)
  // (AddressSanitizer keeps freed memory resident in its quarantine.)
  EXPECT_LT(ResidentBytes(), rss + 8ul * 1024 * 1024) << "from " << rss;
#endif
  EXPECT_GT(with_frames, 180) << "frames flowed in most cycles";
  std::printf("RSS %zu -> %zu bytes, fds %zu, cycles with frames %d of 210\n", rss, ResidentBytes(), fds, with_frames);
  sender.reset();
  strova_release();
}

}  // namespace
