// An I420 picture written straight into a slot equals, byte for byte, what
// the slot held when the same picture was first converted to NV12 by
// GStreamer's converter and then copied: for even and odd sides, padded
// strides, 1366x768, portrait, and frames larger or smaller than the queue.
// Frame and area are exactly sized heap blocks, so ASan sees any stray read
// or write.
#include <gst/video/video.h>
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/frame_queue.h"

namespace {

struct I420Case {
  const char* name;
  uint32_t width, height;   // the picture
  uint32_t stride_padding;  // bytes added to every plane's row
  int32_t area_width, area_height;
};

void PrintTo(const I420Case& c, std::ostream* os) { *os << c.name; }

// A picture of noise, each plane its own block ending with its last pixel.
struct I420Picture {
  std::vector<uint8_t> y, u, v;
  I420Planes planes;
  I420Picture(const I420Case& c, std::mt19937& random) {
    const uint32_t cw = (c.width + 1) / 2, ch = (c.height + 1) / 2;
    const uint32_t y_stride = c.width + c.stride_padding, c_stride = cw + c.stride_padding;
    auto plane = [&](std::vector<uint8_t>& bytes, uint32_t stride, uint32_t row_bytes, uint32_t rows) {
      bytes.resize(size_t{stride} * (rows - 1) + row_bytes);
      for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    };
    plane(y, y_stride, c.width, c.height);
    plane(u, c_stride, cw, ch);
    plane(v, c_stride, cw, ch);
    planes = {y.data(), u.data(), v.data(), y_stride, c_stride, c_stride, c.width, c.height};
  }
};

// The old road: GStreamer's converter makes an NV12 picture, which is copied.
std::vector<uint8_t> ThroughNv12(const I420Picture& picture, const FrameQueueLayout& layout) {
  const I420Planes& p = picture.planes;
  GstVideoInfo in, out;
  gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, p.width, p.height);
  gst_video_info_set_format(&out, GST_VIDEO_FORMAT_NV12, p.width, p.height);
  GstVideoFrame from{}, to{};
  from.info = in;
  const uint8_t* planes[] = {p.y, p.u, p.v};
  const uint32_t strides[] = {p.y_stride, p.u_stride, p.v_stride};
  for (int k = 0; k < 3; ++k) {
    from.data[k] = const_cast<uint8_t*>(planes[k]);
    from.info.stride[k] = static_cast<gint>(strides[k]);
  }
  std::vector<uint8_t> nv12(GST_VIDEO_INFO_SIZE(&out));
  to.info = out;
  for (int k = 0; k < 2; ++k) to.data[k] = nv12.data() + GST_VIDEO_INFO_PLANE_OFFSET(&out, k);
  GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr);
  gst_video_converter_frame(converter, &from, &to);
  gst_video_converter_free(converter);
  const FramePlanes frame{nv12.data() + GST_VIDEO_INFO_PLANE_OFFSET(&out, 0),
                          nv12.data() + GST_VIDEO_INFO_PLANE_OFFSET(&out, 1),
                          static_cast<uint32_t>(GST_VIDEO_INFO_PLANE_STRIDE(&out, 0)),
                          static_cast<uint32_t>(GST_VIDEO_INFO_PLANE_STRIDE(&out, 1)),
                          p.width,
                          p.height};
  std::vector<uint8_t> area(layout.frame_bytes, 0xEE);
  CopyFrameToSlot(frame, layout, area.data());
  return area;
}

class I420ToSlot : public ::testing::TestWithParam<I420Case> {};

TEST_P(I420ToSlot, EqualsTheCopyOfItsNv12Conversion) {
  gst_init(nullptr, nullptr);
  const I420Case& c = GetParam();
  const auto layout = ComputeFrameQueueLayout(c.area_width, c.area_height);
  ASSERT_TRUE(layout);
  std::mt19937 random(c.width * 7919 + c.height);
  const I420Picture picture(c, random);
  std::vector<uint8_t> area(layout->frame_bytes, 0xEE);
  CopyI420ToSlot(picture.planes, *layout, area.data());
  EXPECT_EQ(area, ThroughNv12(picture, *layout));
}

INSTANTIATE_TEST_SUITE_P(
    FrameQueue, I420ToSlot,
    ::testing::Values(I420Case{"Even", 64, 48, 0, 64, 48}, I420Case{"PaddedStrides", 64, 48, 40, 64, 48},
                      I420Case{"Wxga1366x768", 1366, 768, 26, 1366, 768}, I420Case{"Portrait", 360, 640, 0, 360, 640},
                      I420Case{"OddWidth", 641, 480, 3, 641, 480}, I420Case{"OddHeight", 640, 481, 0, 640, 481},
                      I420Case{"OddBoth", 63, 47, 1, 63, 47}, I420Case{"Larger", 80, 60, 0, 64, 48},
                      I420Case{"SmallerOdd", 47, 31, 0, 64, 48}, I420Case{"EmptyQueue", 64, 48, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
