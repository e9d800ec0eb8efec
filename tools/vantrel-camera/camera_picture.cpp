// vantrel-camera's pixels and clock.
#include "tools/vantrel-camera/camera_picture.h"

#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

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

// Where the samples of a line of `count` lie over a line of `source`
// samples, centres matched, in 1/65536 of a source sample: the first one and
// the step to the next. Positions up to 0 and from `last` on take the end
// sample as it is (no neighbour beyond the line is read).
struct Positions {
  int64_t first, step, last;
};
Positions PositionsOf(uint32_t source, uint32_t count) {
  const int64_t step = (int64_t{source} << 16) / count;
  return {step / 2 - 0x8000, step, int64_t{source - 1} << 16};
}

// The fraction of the way from a sample to its right neighbour at
// `position`, in 1/128 (what one signed byte can weigh).
inline uint32_t FractionAt(int64_t position) { return static_cast<uint32_t>(position >> 9) & 127; }

// Weighs two samples by the fraction `f` / 128 of the way from `a` to `b`;
// equal samples stay exactly as they are.
inline uint8_t Blend(uint32_t a, uint32_t b, uint32_t f) {
  return static_cast<uint8_t>((a * (128 - f) + b * f + 64) >> 7);
}

#if defined(__x86_64__)
bool HasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}

// One step's 16 results, a 16-bit lane each: the byte pair each lane picks
// out of its half's window, weighed as Blend does.
__attribute__((target("avx2"))) inline __m256i StepResults(const uint8_t* in, const LetterboxScratch::Step& at) {
  const __m256i bytes = _mm256_loadu2_m128i(reinterpret_cast<const __m128i*>(in + at.upper),
                                            reinterpret_cast<const __m128i*>(in + at.lower));
  const __m256i picks = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.picks));
  const __m256i weights = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at.weights));
  const __m256i sums = _mm256_maddubs_epi16(_mm256_shuffle_epi8(bytes, picks), weights);
  return _mm256_srli_epi16(_mm256_add_epi16(sums, _mm256_set1_epi16(64)), 7);
}

// Makes the steps' bytes: 16 a step (Y: 16 samples; U,V: 8), two steps
// packed and stored together; or, for narrow steps, 8 a step, from the first
// four lanes of each half.
__attribute__((target("avx2"))) void RunSteps(const uint8_t* in, const LetterboxScratch::Step* step, size_t steps,
                                              bool narrow, uint8_t* out) {
  // After the pack each 128-bit half holds 8 bytes of each of the two steps.
  constexpr int kOrder = 0 | 2 << 2 | 1 << 4 | 3 << 6;
  if (narrow) {
    for (; steps; --steps, ++step, out += 8) {
      const __m256i result = StepResults(in, *step);
      const __m256i bytes = _mm256_packus_epi16(result, result);
      const uint32_t words[2] = {static_cast<uint32_t>(_mm256_extract_epi32(bytes, 0)),
                                 static_cast<uint32_t>(_mm256_extract_epi32(bytes, 4))};
      std::memcpy(out, words, sizeof(words));
    }
    return;
  }
  for (; steps >= 2; steps -= 2, step += 2, out += 32) {
    const __m256i bytes = _mm256_packus_epi16(StepResults(in, step[0]), StepResults(in, step[1]));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_permute4x64_epi64(bytes, kOrder));
  }
  if (steps) {
    const __m256i result = StepResults(in, *step);
    const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(result, result), kOrder);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(bytes));
  }
}

// Steps for resampling rows of `source` samples into `count`, from sample
// `x` on, `lanes` bytes of each half's 8 made a step, while every byte a step
// reads lies inside the row and inside its 16-byte windows.
template <int kChannels>
std::vector<LetterboxScratch::Step> StepsOf(uint32_t source, uint32_t count, uint32_t x, uint32_t lanes) {
  const uint32_t samples = 2 * lanes / kChannels;  // a step
  const Positions at = PositionsOf(source, count);
  auto position = [&](uint32_t sample) { return at.first + at.step * sample; };
  std::vector<LetterboxScratch::Step> steps;
  for (; x + samples <= count; x += samples) {
    LetterboxScratch::Step step{};
    std::memset(step.picks, 0x80, sizeof(step.picks));  // unused lanes make 0
    const int64_t windows[2] = {(position(x) >> 16) * kChannels, (position(x + samples / 2) >> 16) * kChannels};
    if (windows[1] + 16 > int64_t{source} * kChannels) break;
    bool fits = true;
    for (uint32_t byte = 0; byte < 2 * lanes; ++byte) {
      const size_t half = byte / lanes, lane = half * 8 + byte % lanes;
      const int64_t p = position(x + byte / kChannels);
      const int64_t offset = (p >> 16) * kChannels + byte % kChannels - windows[half];
      const auto f = static_cast<int8_t>(FractionAt(p));
      fits = fits && offset + kChannels < 16;
      // No fraction: the sample twice at half weight (128 does not fit a signed byte).
      step.picks[2 * lane] = static_cast<uint8_t>(offset);
      step.picks[2 * lane + 1] = static_cast<uint8_t>(f ? offset + kChannels : offset);
      step.weights[2 * lane] = static_cast<int8_t>(f ? 128 - f : 64);
      step.weights[2 * lane + 1] = static_cast<int8_t>(f ? f : 64);
    }
    if (!fits) break;
    step.lower = static_cast<uint32_t>(windows[0]);
    step.upper = static_cast<uint32_t>(windows[1]);
    steps.push_back(step);
  }
  return steps;
}
#endif

// Works out `columns` for resampling rows of `source` samples into `count`:
// steps from the first sample past the left end on; narrow ones where wide
// ones would not cover most of the row (scaling down by more than about
// 1.8:1; narrow ones reach about 4:1), the plain loop for the rest.
template <int kChannels>
void PlanColumns(uint32_t source, uint32_t count, LetterboxScratch::Columns& columns) {
  if (columns.source == source && columns.count == count) return;
  columns = {source, count, 0, 0, {}};
#if defined(__x86_64__)
  if (!HasAvx2()) return;
  const Positions at = PositionsOf(source, count);
  uint32_t x = 0;
  while (x < count && at.first + at.step * x <= 0) ++x;
  columns.first = x;
  columns.steps = StepsOf<kChannels>(source, count, x, 8);
  columns.samples = 16 / kChannels;
  if (columns.steps.size() * columns.samples < (count - x) / 2) {
    columns.steps = StepsOf<kChannels>(source, count, x, 4);
    columns.samples = 8 / kChannels;
  }
#endif
}

// One row of `columns.source` samples resampled into `columns.count`, each
// sample `kChannels` interleaved bytes (1: Y, 2: the U,V pairs of NV12).
template <int kChannels>
void ScaleRow(const uint8_t* in, const LetterboxScratch::Columns& columns, uint8_t* out) {
  const uint32_t source = columns.source, count = columns.count;
  const Positions at = PositionsOf(source, count);
  int64_t position = at.first;
  uint32_t x = 0;
  for (; x < count && position <= 0; ++x, position += at.step) {
    for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = in[c];
  }
#if defined(__x86_64__)
  if (!columns.steps.empty()) {
    RunSteps(in, columns.steps.data(), columns.steps.size(), columns.samples < 16 / kChannels,
             out + size_t{x} * kChannels);
    x += static_cast<uint32_t>(columns.steps.size()) * columns.samples;
    position = at.first + at.step * x;
  }
#endif
  for (; x < count && position < at.last; ++x, position += at.step) {
    const uint8_t* a = in + static_cast<ptrdiff_t>(position >> 16) * kChannels;
    const uint32_t f = FractionAt(position);
    for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = Blend(a[c], a[c + kChannels], f);
  }
  const uint8_t* end = in + size_t{source - 1} * kChannels;
  for (; x < count; ++x) {
    for (int c = 0; c < kChannels; ++c) out[x * kChannels + c] = end[c];
  }
}

// Bilinear scaling of one plane of `kChannels` bytes a sample: each source
// row needed is resampled once into one of two row buffers (rows of even and
// of odd number), and each target row blended from two of them.
template <int kChannels>
void ScalePlane(const uint8_t* in, size_t in_stride, PictureSize in_size, uint8_t* out, size_t out_stride,
                PictureSize out_size, LetterboxScratch::Columns& columns) {
  static_assert(kChannels == 1 || kChannels == 2);
  PlanColumns<kChannels>(in_size.width, out_size.width, columns);
  uint8_t rows[2][kLargestCameraSide];
  int64_t held[2] = {-1, -1};
  auto row = [&](int64_t y) {
    uint8_t* buffer = rows[y & 1];
    if (held[y & 1] != y) {
      ScaleRow<kChannels>(in + static_cast<size_t>(y) * in_stride, columns, buffer);
      held[y & 1] = y;
    }
    return buffer;
  };
  const int width = static_cast<int>(out_size.width * kChannels);
  const Positions at = PositionsOf(in_size.height, out_size.height);
  int64_t position = at.first;
  for (uint32_t y = 0; y < out_size.height; ++y, position += at.step) {
    uint8_t* target = out + y * out_stride;
    if (position <= 0 || position >= at.last) {
      std::memcpy(target, row(position <= 0 ? 0 : in_size.height - 1), static_cast<size_t>(width));
      continue;
    }
    const int64_t top = position >> 16;
    const uint8_t* upper = row(top);
    libyuv::InterpolatePlane(upper, 0, row(top + 1), 0, target, 0, width, 1, static_cast<int>(position >> 8) & 255);
  }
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
  ScalePlane<1>(source.data, source.width, {width, height}, target + rect.y * stride + rect.x, stride,
                {rect.width, rect.height}, scratch.luma);
  ScalePlane<2>(source.data + source_luma, source.width, {width / 2, height / 2},
                target_uv + rect.y / 2 * stride + rect.x, stride, {rect.width / 2, rect.height / 2}, scratch.chroma);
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
