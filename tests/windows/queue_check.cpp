// queue_check: a Windows reader process of the frame queue, for the
// end-to-end tests under Wine. Waits until the queue "vantrelVirtualCamVideo"
// holds at least `frames` frames of the given size written by a running
// writer, then checks that the newest frame is one flat colour: the mean of
// its Y, U and V samples within `tolerance` of the expected values, and no
// sample further than 3 * tolerance from them. It then keeps the region open
// (as the virtual-camera driver does) and waits until the queue's state says
// that its writer closed it.
// Usage: queue_check <width> <height> <Y> <U> <V> <tolerance> <frames> <timeout s>
// Exit 0 on success, 1 with a line on standard error otherwise.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "engine/frame_queue_reader.h"

namespace {

using Clock = std::chrono::steady_clock;

int Fail(const char* what) {
  std::fprintf(stderr, "queue_check: %s\n", what);
  return 1;
}

bool Near(int value, int expected, int tolerance) { return std::abs(value - expected) <= tolerance; }

// Mean of every `step`-th sample from `first` on, and whether all lie within `spread` of `expected`.
double MeanOf(const std::vector<uint8_t>& pixels, size_t first, size_t end, size_t step, int expected, int spread,
              bool& flat) {
  double sum = 0;
  size_t count = 0;
  for (size_t i = first; i < end; i += step, ++count) {
    sum += pixels[i];
    if (!Near(pixels[i], expected, spread)) flat = false;
  }
  return count ? sum / static_cast<double>(count) : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 9) {
    std::fprintf(stderr, "usage: queue_check W H Y U V tolerance frames timeout\n");
    return 2;
  }
  const auto deadline = Clock::now() + std::chrono::seconds(std::atoi(argv[8]));
  FrameQueueReader reader;
  while (!reader.Open()) {
    if (Clock::now() > deadline) return Fail("no frame queue");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  const uint32_t width = std::atoi(argv[1]), height = std::atoi(argv[2]);
  const int y = std::atoi(argv[3]), u = std::atoi(argv[4]), v = std::atoi(argv[5]);
  const int tolerance = std::atoi(argv[6]);
  const uint32_t frames = std::atoi(argv[7]);
  FrameQueueHeader header = reader.Header();
  while (header.read_index < frames || header.state != kFrameQueueWritten || !reader.WriterAlive()) {
    if (Clock::now() > deadline) {
      std::fprintf(stderr, "queue_check: %u frames, state %u after the time-out\n", header.read_index, header.state);
      return 1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    header = reader.Header();
  }
  if (header.width != width || header.height != height) {
    std::fprintf(stderr, "queue_check: frames of %ux%u, expected %ux%u\n", header.width, header.height, width, height);
    return 1;
  }
  FrameQueueReader::Frame frame;
  if (reader.CopyNewestFrame(frame) != FrameQueueReader::Copy::Copied) return Fail("no frame could be copied");
  const size_t luma = size_t{width} * height;
  bool flat = true;
  const double mean_y = MeanOf(frame.pixels, 0, luma, 1, y, 3 * tolerance, flat);
  const double mean_u = MeanOf(frame.pixels, luma, frame.pixels.size(), 2, u, 3 * tolerance, flat);
  const double mean_v = MeanOf(frame.pixels, luma + 1, frame.pixels.size(), 2, v, 3 * tolerance, flat);
  std::printf("%u frames of %ux%u; newest Y %.1f U %.1f V %.1f\n", header.read_index, width, height, mean_y, mean_u,
              mean_v);
  if (!flat || !Near(static_cast<int>(mean_y + 0.5), y, tolerance) ||
      !Near(static_cast<int>(mean_u + 0.5), u, tolerance) || !Near(static_cast<int>(mean_v + 0.5), v, tolerance))
    return Fail("the newest frame is not of the sent colour");
  std::fflush(stdout);
  while (reader.Header().state != kFrameQueueClosed) {
    if (Clock::now() > deadline) return Fail("the queue was not closed");
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  std::printf("closed\n");
  return 0;
}
