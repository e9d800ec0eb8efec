// vantrel-camera's pixels and clock.
#include "tools/vantrel-camera/camera_picture.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

std::optional<PictureSize> CameraSizeOf(PictureSize session) {
  const PictureSize even{session.width & ~1u, session.height & ~1u};
  for (uint32_t side : {even.width, even.height}) {
    if (side < kSmallestCameraSide || side > kLargestCameraSide) return std::nullopt;
  }
  return even;
}

PictureRect LetterboxRect(PictureSize source, PictureSize target) {
  if (!source.width || !source.height) return {0, 0, 0, 0};
  // Compare source.width / source.height with target.width / target.height.
  const uint64_t wide = uint64_t{source.width} * target.height;
  const uint64_t tall = uint64_t{target.width} * source.height;
  uint32_t width = target.width, height = target.height;
  if (wide > tall) {
    height = static_cast<uint32_t>((uint64_t{target.width} * source.height) / source.width);
  } else if (wide < tall) {
    width = static_cast<uint32_t>((uint64_t{target.height} * source.width) / source.height);
  }
  width = std::max(width & ~1u, 2u);
  height = std::max(height & ~1u, 2u);
  return {((target.width - width) / 2) & ~1u, ((target.height - height) / 2) & ~1u, width, height};
}

void FillPlaceholder(uint8_t* target, PictureSize size) {
  const size_t luma = size_t{size.width} * size.height;
  std::memset(target, kPlaceholderLuma, luma);
  std::memset(target + luma, kNeutralChroma, luma / 2);
}

namespace {

// Sets `count` bytes of each of `rows` rows of `stride` to `value`.
void FillRows(uint8_t* at, size_t stride, size_t rows, size_t count, uint8_t value) {
  if (!count) return;
  for (size_t row = 0; row < rows; ++row) std::memset(at + row * stride, value, count);
}

// Paints `value` into one plane of `rows` rows of `stride` bytes everywhere
// outside the `width` x `height` bytes at (`x`, `y`).
void FillAround(uint8_t* plane, size_t stride, size_t rows, size_t x, size_t y, size_t width, size_t height,
                uint8_t value) {
  FillRows(plane, stride, y, stride, value);
  FillRows(plane + y * stride, stride, height, x, value);
  FillRows(plane + y * stride + x + width, stride, height, stride - x - width, value);
  FillRows(plane + (y + height) * stride, stride, rows - y - height, stride, value);
}

}  // namespace

void LetterboxNv12(const Nv12View& source, uint8_t* target, PictureSize target_size, LetterboxScratch& scratch) {
  // Whole chroma pairs only: an odd last column or row of the source has none.
  const uint32_t width = source.width & ~1u, height = source.height & ~1u;
  const size_t source_luma = size_t{source.width} * source.height;
  const bool usable = width && height && source.bytes >= source_luma + size_t{height / 2} * source.width;
  const PictureRect rect = usable ? LetterboxRect({source.width, source.height}, target_size) : PictureRect{};

  const size_t stride = target_size.width;
  uint8_t* target_uv = target + stride * target_size.height;
  FillAround(target, stride, target_size.height, rect.x, rect.y, rect.width, rect.height, kBlackLuma);
  FillAround(target_uv, stride, target_size.height / 2, rect.x, rect.y / 2, rect.width, rect.height / 2,
             kNeutralChroma);
  if (!rect.width) return;
  ScalePlaneBilinear(1, source.data, source.width, {width, height}, target + rect.y * stride + rect.x, stride,
                     {rect.width, rect.height}, scratch.luma);
  ScalePlaneBilinear(2, source.data + source_luma, source.width, {width / 2, height / 2},
                     target_uv + rect.y / 2 * stride + rect.x, stride, {rect.width / 2, rect.height / 2},
                     scratch.chroma);
}

void Nv12ToYuyv(const uint8_t* nv12, PictureSize size, uint8_t* yuyv) {
  // One chroma row split into U and V at a time: it stays in the first-level
  // cache, and each pair of picture rows is packed from it.
  uint8_t u[kLargestCameraSide / 2], v[kLargestCameraSide / 2];
  const int width = static_cast<int>(size.width), pairs = width / 2;
  const uint8_t* uv = nv12 + size_t{size.width} * size.height;
  for (uint32_t y = 0; y < size.height; y += 2) {
    libyuv::SplitUVPlane(uv + size_t{y / 2} * size.width, width, u, pairs, v, pairs, pairs, 1);
    libyuv::I422ToYUY2(nv12 + size_t{y} * size.width, width, u, 0, v, 0, yuyv + size_t{y} * size.width * 2, width * 2,
                       width, 2);
  }
}

void Pacer::Ticked(Clock::time_point now) {
  next_ += interval_;
  if (next_ < now) next_ = now + interval_;
}

std::chrono::nanoseconds OutputInterval(uint64_t frame_interval) {
  constexpr uint64_t kFastest = 10'000, kSlowest = 10'000'000;  // 1000 and 1 per second
  if (frame_interval < kFastest || frame_interval > kSlowest) frame_interval = kFrameInterval;
  return std::chrono::nanoseconds(frame_interval * 100);
}
