// The per-frame write into a real frame-queue region against a plain memcpy
// of the same bytes into the same slots, at 1280x720 and 1920x1080, printed
// as ratios:
//   write NV12        an NV12 frame (the writer's two block copies);
//   I420 libyuv       a decoder's I420 frame written straight into the slot
//                     (Y copied, U and V interleaved by libyuv);
//   I420 loop         the same with a plain interleaving loop;
//   I420 videoconvert GStreamer's converter into an NV12 frame, then the
//                     NV12 write (the road of a videoconvert element).
// Targets: NV12 write <= 1.1x the memcpy; the I420 write near it.
// Single-threaded; uses a region name of its own.
#include <gst/video/video.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engine/frame_queue.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kFramesPerRound = 50;
constexpr int kRounds = 40;

void KeepMemory() { asm volatile("" ::: "memory"); }

// Microseconds per frame of one round.
double RoundMicroseconds(const std::function<void(int)>& step) {
  const auto start = Clock::now();
  for (int i = 0; i < kFramesPerRound; ++i) {
    step(i);
    KeepMemory();
  }
  const std::chrono::duration<double, std::micro> took = Clock::now() - start;
  return took.count() / kFramesPerRound;
}

// The interleave as a plain loop, for comparison with libyuv's.
void InterleaveLoop(const I420Planes& f, const FrameQueueLayout& layout, uint8_t* area) {
  for (uint32_t row = 0; row < f.height; ++row)
    std::memcpy(area + size_t{row} * layout.width, f.y + size_t{row} * f.y_stride, f.width);
  uint8_t* uv = area + layout.luma_bytes;
  for (uint32_t row = 0; row < f.height / 2; ++row) {
    const uint8_t* u = f.u + size_t{row} * f.u_stride;
    const uint8_t* v = f.v + size_t{row} * f.v_stride;
    uint8_t* to = uv + size_t{row} * layout.width;
    for (size_t x = 0; x < f.width / 2; ++x) {
      to[2 * x] = u[x];
      to[2 * x + 1] = v[x];
    }
  }
}

struct Step {
  const char* name;
  std::function<void(int)> run;
  double us = 1e30;
};

bool Measure(int32_t width, int32_t height) {
  const std::string name = "vantrelBench-" + std::to_string(getpid());
  FrameQueue* queue = FrameQueueCreate(width, height, name.c_str());
  if (!queue) {
    std::fprintf(stderr, "no frame queue for %dx%d\n", width, height);
    return false;
  }
  const FrameQueueLayout& layout = queue->layout;
  std::vector<uint8_t> frame(layout.frame_bytes);
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<uint8_t>(i * 7);
  const FramePlanes planes{frame.data(), frame.data() + layout.luma_bytes, layout.width, layout.width, layout.width,
                           layout.height};
  // The same bytes read as I420 (Y, then U and V planes of a quarter each).
  const uint32_t w = layout.width, h = layout.height, chroma = (w / 2) * (h / 2);
  const I420Planes i420{
      frame.data(), frame.data() + layout.luma_bytes, frame.data() + layout.luma_bytes + chroma, w, w / 2, w / 2, w, h};

  GstVideoInfo in, out;
  gst_video_info_set_format(&in, GST_VIDEO_FORMAT_I420, w, h);
  gst_video_info_set_format(&out, GST_VIDEO_FORMAT_NV12, w, h);
  GstVideoConverter* converter = gst_video_converter_new(&in, &out, nullptr);
  std::vector<uint8_t> converted(GST_VIDEO_INFO_SIZE(&out));
  GstVideoFrame from{}, to{};
  from.info = in;
  for (int k = 0; k < 3; ++k) from.data[k] = frame.data() + GST_VIDEO_INFO_PLANE_OFFSET(&in, k);
  to.info = out;
  for (int k = 0; k < 2; ++k) to.data[k] = converted.data() + GST_VIDEO_INFO_PLANE_OFFSET(&out, k);
  const FramePlanes converted_planes{
      converted.data(), converted.data() + GST_VIDEO_INFO_PLANE_OFFSET(&out, 1), w, w, w, h};

  std::vector<Step> steps{
      {"memcpy", [&](int i) { std::memcpy(queue->slot_data[i % kFrameQueueSlots], frame.data(), layout.frame_bytes); }},
      {"write NV12", [&](int) { WriteFrame(queue, planes, 0); }},
      {"I420 libyuv", [&](int) { WriteI420Frame(queue, i420, 0); }},
      {"I420 loop", [&](int i) { InterleaveLoop(i420, layout, queue->slot_data[i % kFrameQueueSlots]); }},
      {"I420 videoconvert",
       [&](int) {
         gst_video_converter_frame(converter, &from, &to);
         WriteFrame(queue, converted_planes, 0);
       }},
  };
  // Touch every page of the region first.
  for (int i = 0; i < 6; ++i) WriteFrame(queue, planes, 0);
  // Rounds of all steps alternate, so that each sees the same machine load;
  // the fastest round of each counts.
  for (int round = 0; round < kRounds; ++round)
    for (Step& step : steps) step.us = std::min(step.us, RoundMicroseconds(step.run));
  for (const Step& step : steps)
    std::printf("%4dx%-4d  %-18s %8.1f us  ratio to memcpy %.3f\n", width, height, step.name, step.us,
                step.us / steps.front().us);
  gst_video_converter_free(converter);
  FrameQueueClose(queue);
  return true;
}

}  // namespace

int main() {
  gst_init(nullptr, nullptr);
  const bool ok = Measure(1280, 720) && Measure(1920, 1080);
  return ok ? 0 : 1;
}
