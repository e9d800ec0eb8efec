// Bilinear plane scaling for vantrel-camera's letterbox.
#include "tools/vantrel-camera/bilinear_scale.h"

#include <libyuv/planar_functions.h>

#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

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
__attribute__((target("avx2"))) inline __m256i StepResults(const uint8_t* in, const ColumnPlan::Step& at) {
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
__attribute__((target("avx2"))) void RunSteps(const uint8_t* in, const ColumnPlan::Step* step, size_t steps,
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
std::vector<ColumnPlan::Step> StepsOf(uint32_t source, uint32_t count, uint32_t x, uint32_t lanes) {
  const uint32_t samples = 2 * lanes / kChannels;  // a step
  const Positions at = PositionsOf(source, count);
  auto position = [&](uint32_t sample) { return at.first + at.step * sample; };
  std::vector<ColumnPlan::Step> steps;
  for (; x + samples <= count; x += samples) {
    ColumnPlan::Step step{};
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
void PlanColumns(uint32_t source, uint32_t count, ColumnPlan& columns) {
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
void ScaleRow(const uint8_t* in, const ColumnPlan& columns, uint8_t* out) {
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
                PictureSize out_size, ColumnPlan& columns) {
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

void ScalePlaneBilinear(int channels, const uint8_t* in, size_t in_stride, PictureSize in_size, uint8_t* out,
                        size_t out_stride, PictureSize out_size, ColumnPlan& plan) {
  if (channels == 1) {
    ScalePlane<1>(in, in_stride, in_size, out, out_stride, out_size, plan);
  } else {
    ScalePlane<2>(in, in_stride, in_size, out, out_stride, out_size, plan);
  }
}
