// vantrel-camera's pure parts: command line, camera size, letterbox,
// placeholder, YUYV and pacing. Pictures are checked byte for byte, their
// sources ending at a guard page.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tools/vantrel-camera/camera_options.h"
#include "tools/vantrel-camera/camera_picture.h"

namespace {

TEST(WebcamOptions, GoodAndBadCommandLines) {
  std::string error;
  const auto defaults = ParseCameraOptions({}, error);
  ASSERT_TRUE(defaults);
  EXPECT_TRUE(defaults->v4l2_device.empty());
  EXPECT_FALSE(defaults->size);
  EXPECT_EQ(defaults->region_name, kFrameQueueName);
  const auto all = ParseCameraOptions({"--v4l2", "/dev/video10", "--size", "1280x720", "--name", "q"}, error);
  ASSERT_TRUE(all);
  EXPECT_EQ(all->v4l2_device, "/dev/video10");
  EXPECT_EQ(*all->size, (PictureSize{1280, 720}));
  EXPECT_EQ(all->region_name, "q");
  for (const std::vector<std::string>& bad : {std::vector<std::string>{"--size", "0x0"},
                                              {"--size", "641x480"},
                                              {"--size", "1280x"},
                                              {"--size", "x720"},
                                              {"--size", "8194x2"},
                                              {"--size", "-2x4"},
                                              {"--size", "12x12"},
                                              {"--size", "99999999x2"},
                                              {"--v4l2"},
                                              {"--v4l2", ""},
                                              {"--fps", "30"},
                                              {"extra"}}) {
    EXPECT_FALSE(ParseCameraOptions(bad, error)) << bad[0] << " " << (bad.size() > 1 ? bad[1] : "");
    EXPECT_FALSE(error.empty());
  }
  EXPECT_FALSE(ParseCameraOptions({"--help"}, error));
  EXPECT_TRUE(error.empty());
}

TEST(WebcamPicture, CameraSizeOfASession) {
  EXPECT_EQ(CameraSizeOf({1280, 720}), (PictureSize{1280, 720}));
  EXPECT_EQ(CameraSizeOf({642, 481}), (PictureSize{642, 480}));
  EXPECT_FALSE(CameraSizeOf({0, 0}));
  EXPECT_FALSE(CameraSizeOf({1280, 0}));
  EXPECT_FALSE(CameraSizeOf({9000, 720}));
}

TEST(WebcamPicture, LetterboxKeepsTheAspectRatioCentredAndEven) {
  struct Case {
    PictureSize source, target;
    PictureRect rect;
  } cases[] = {
      {{1280, 720}, {1280, 720}, {0, 0, 1280, 720}},
      {{640, 360}, {1280, 720}, {0, 0, 1280, 720}},    // same shape, scaled up
      {{640, 480}, {1280, 720}, {160, 0, 960, 720}},   // 4:3 in 16:9: bars left and right
      {{1920, 800}, {1280, 720}, {0, 94, 1280, 532}},  // wider: bars above and below
      {{642, 481}, {320, 240}, {0, 0, 320, 238}},
      {{2, 4000}, {320, 240}, {158, 0, 2, 240}},  // never narrower than one chroma pair
  };
  for (const Case& c : cases) {
    EXPECT_EQ(LetterboxRect(c.source, c.target), c.rect) << c.source.width << "x" << c.source.height;
  }
}

// Bytes that end where an inaccessible page begins: touching one past the
// end faults, whether or not the code doing it was built with ASan.
class GuardedBytes {
 public:
  explicit GuardedBytes(size_t bytes) : bytes_(bytes) {
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    mapped_ = (bytes + page - 1) / page * page + page;
    void* base = mmap(nullptr, mapped_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    base_ = static_cast<uint8_t*>(base);
    if (mprotect(base_ + mapped_ - page, page, PROT_NONE) != 0) {
      munmap(base_, mapped_);
      throw std::bad_alloc();
    }
  }
  ~GuardedBytes() { munmap(base_, mapped_); }
  GuardedBytes(const GuardedBytes&) = delete;
  GuardedBytes& operator=(const GuardedBytes&) = delete;

  uint8_t* data() { return base_ + mapped_ - static_cast<size_t>(sysconf(_SC_PAGESIZE)) - bytes_; }
  size_t size() const { return bytes_; }

 private:
  size_t bytes_;
  size_t mapped_ = 0;
  uint8_t* base_ = nullptr;
};

// An NV12 frame of exactly its frame-queue size (the last UV row cut short
// for an odd height), guarded behind its end; Y from `luma(x, y)`, each U,V
// pair from `chroma(pair, row)`.
template <typename Luma, typename Chroma>
std::unique_ptr<GuardedBytes> Frame(PictureSize size, Luma luma, Chroma chroma) {
  auto frame = std::make_unique<GuardedBytes>(Nv12Bytes(size));
  uint8_t* at = frame->data();
  for (uint32_t y = 0; y < size.height; ++y) {
    for (uint32_t x = 0; x < size.width; ++x) *at++ = luma(x, y);
  }
  for (size_t i = 0; at + i < frame->data() + frame->size(); ++i) {
    const std::pair<uint8_t, uint8_t> uv = chroma(i % size.width / 2, i / size.width);
    at[i] = i % size.width % 2 ? uv.second : uv.first;  // pairs start each row
  }
  return frame;
}

std::unique_ptr<GuardedBytes> Solid(PictureSize size, uint8_t luma, uint8_t u, uint8_t v) {
  return Frame(
      size, [=](uint32_t, uint32_t) { return luma; }, [=](size_t, size_t) { return std::pair(u, v); });
}

std::string SizeText(PictureSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

// Checks one plane of `target`: `outside` exactly everywhere outside `rect`
// (in this plane's units), `inside(x, y)` everywhere in it.
template <typename Inside>
void ExpectPlane(const uint8_t* plane, PictureSize plane_size, const PictureRect& rect, uint8_t outside,
                 Inside inside) {
  for (uint32_t y = 0; y < plane_size.height; ++y) {
    for (uint32_t x = 0; x < plane_size.width; ++x) {
      const bool in = x >= rect.x && x < rect.x + rect.width && y >= rect.y && y < rect.y + rect.height;
      const uint8_t value = plane[size_t{y} * plane_size.width + x];
      if (in) {
        ASSERT_TRUE(inside(x, y, value)) << "at " << x << "," << y << ": " << int{value};
      } else {
        ASSERT_EQ(value, outside) << "bar at " << x << "," << y;
      }
    }
  }
}

TEST(WebcamPicture, LetterboxKeepsAFlatColourInsideTheRectangleAndBlackBarsAround) {
  // Odd, portrait, landscape, tiny, same size, up and down; sides not a
  // multiple of 16 or 32 on both ends.
  const PictureSize sources[] = {{128, 48}, {33, 47}, {7, 3},  {64, 48},    {48, 64},   {30, 100}, {200, 20},
                                 {2, 2},    {3, 3},   {17, 2}, {1280, 720}, {40000, 4}, {4, 40000}};
  for (PictureSize target : {PictureSize{64, 48}, PictureSize{48, 64}, PictureSize{66, 18}}) {
    for (PictureSize source : sources) {
      SCOPED_TRACE(SizeText(source) + " into " + SizeText(target));
      const auto in = Solid(source, 150, 60, 200);
      GuardedBytes out(Nv12Bytes(target));
      std::memset(out.data(), 99, out.size());  // neither black nor the picture
      LetterboxScratch scratch;
      LetterboxNv12({in->data(), source.width, source.height, in->size()}, out.data(), target, scratch);
      const PictureRect rect = LetterboxRect(source, target);
      ExpectPlane(out.data(), target, rect, kBlackLuma, [](uint32_t, uint32_t, uint8_t y) { return y == 150; });
      const uint8_t* uv = out.data() + size_t{target.width} * target.height;
      ExpectPlane(uv, {target.width, target.height / 2}, {rect.x, rect.y / 2, rect.width, rect.height / 2},
                  kNeutralChroma, [](uint32_t x, uint32_t, uint8_t c) { return c == (x % 2 ? 200 : 60); });
    }
  }
}

TEST(WebcamPicture, LetterboxIsBilinear) {
  // Two colours side by side, scaled up four times: nearest sample would give
  // only the two; bilinear gives a ramp between them at the edge, rising
  // from left to right in every row, the far ends untouched.
  const PictureSize source{8, 4}, target{32, 16};
  const auto in = Frame(
      source, [](uint32_t x, uint32_t) -> uint8_t { return x < 4 ? 20 : 220; },
      [](size_t pair, size_t) {
        return pair < 2 ? std::pair<uint8_t, uint8_t>(60, 200) : std::pair<uint8_t, uint8_t>(200, 60);
      });
  GuardedBytes out(Nv12Bytes(target));
  LetterboxScratch scratch;
  LetterboxNv12({in->data(), source.width, source.height, in->size()}, out.data(), target, scratch);
  ASSERT_EQ(LetterboxRect(source, target), (PictureRect{0, 0, 32, 16}));
  const uint8_t* uv = out.data() + size_t{target.width} * target.height;
  for (uint32_t y = 0; y < target.height; ++y) {
    SCOPED_TRACE("row " + std::to_string(y));
    const uint8_t* row = out.data() + size_t{y} * target.width;
    EXPECT_EQ(row[0], 20);
    EXPECT_EQ(row[target.width - 1], 220);
    std::set<uint8_t> between;
    for (uint32_t x = 1; x < target.width; ++x) {
      ASSERT_GE(row[x], row[x - 1]) << x;
      if (row[x] != 20 && row[x] != 220) between.insert(row[x]);
    }
    EXPECT_GE(between.size(), 2u);
    if (y % 2) continue;
    const uint8_t* uv_row = uv + size_t{y / 2} * target.width;
    std::set<uint8_t> u_between;
    for (size_t pair = 1; pair < target.width / 2; ++pair) {
      ASSERT_GE(uv_row[2 * pair], uv_row[2 * pair - 2]) << pair;
      ASSERT_LE(uv_row[2 * pair + 1], uv_row[2 * pair - 1]) << pair;
      if (uv_row[2 * pair] != 60 && uv_row[2 * pair] != 200) u_between.insert(uv_row[2 * pair]);
    }
    EXPECT_EQ(uv_row[0], 60);
    EXPECT_EQ(uv_row[target.width - 2], 200);
    EXPECT_FALSE(u_between.empty());
  }
}

// The bilinear value the letterbox gives at (x, y) of a plane of `out` samples
// made from one of `in` samples (`channels` bytes each, rows `stride` apart),
// worked out for that one sample: centres matched, positions in 1/65536 of a
// source sample, weights of 1/128 across and 1/256 down, the ends taken as
// they are.
uint8_t Bilinear(const uint8_t* in, size_t stride, PictureSize in_size, PictureSize out_size, int channels, uint32_t x,
                 uint32_t y, int channel) {
  struct Tap {
    uint32_t at, f;
  };
  auto tap = [](uint32_t source, uint32_t count, uint32_t i, int fraction_bits) {
    const int64_t step = (int64_t{source} << 16) / count;
    const int64_t position = step / 2 - 0x8000 + step * i;
    if (position <= 0) return Tap{0, 0};
    if (position >= int64_t{source - 1} << 16) return Tap{source - 1, 0};
    return Tap{static_cast<uint32_t>(position >> 16),
               static_cast<uint32_t>(position >> (16 - fraction_bits)) & ((1u << fraction_bits) - 1)};
  };
  auto blend = [](uint32_t a, uint32_t b, uint32_t f, int bits) {
    return (a * ((1u << bits) - f) + b * f + (1u << (bits - 1))) >> bits;
  };
  const Tap column = tap(in_size.width, out_size.width, x, 7), row = tap(in_size.height, out_size.height, y, 8);
  auto across = [&](uint32_t source_row) {
    const uint8_t* at = in + source_row * stride + size_t{column.at} * channels + channel;
    return column.f ? blend(at[0], at[channels], column.f, 7) : at[0];
  };
  const uint32_t top = across(row.at);
  return static_cast<uint8_t>(row.f ? blend(top, across(row.at + 1), row.f, 8) : top);
}

TEST(WebcamPicture, LetterboxMatchesBilinearWorkedOutSampleBySample) {
  // Noise, so that every pick and weight shows; up, down (by 1.5, 3 and 4
  // and more), odd sizes and widths around the vector steps, sides whose positions need more than 31
  // bits; one scratch carried across all of them
  // and each size drawn twice, as a camera does when the session changes.
  struct Case {
    PictureSize source, target;
  } cases[] = {{{1280, 720}, {1920, 1080}}, {{640, 480}, {1280, 720}}, {{1920, 1080}, {1280, 720}},
               {{333, 101}, {202, 66}},     {{100, 60}, {1000, 600}},  {{4000, 90}, {640, 360}},
               {{17, 33}, {66, 18}},        {{40000, 6}, {640, 360}},  {{6, 40000}, {64, 48}},
               {{1920, 200}, {640, 360}},   {{2600, 90}, {640, 360}},  {{1280, 720}, {1920, 1080}}};
  LetterboxScratch scratch;
  std::mt19937 random(7);
  for (const Case& c : cases) {
    SCOPED_TRACE(SizeText(c.source) + " into " + SizeText(c.target));
    const auto in = Frame(
        c.source, [&](uint32_t, uint32_t) { return static_cast<uint8_t>(random()); },
        [&](size_t, size_t) { return std::pair(static_cast<uint8_t>(random()), static_cast<uint8_t>(random())); });
    GuardedBytes out(Nv12Bytes(c.target));
    for (int pass = 0; pass < 2; ++pass) {
      std::memset(out.data(), 99, out.size());
      LetterboxNv12({in->data(), c.source.width, c.source.height, in->size()}, out.data(), c.target, scratch);
      const PictureRect rect = LetterboxRect(c.source, c.target);
      const PictureSize picture{c.source.width & ~1u, c.source.height & ~1u};
      ExpectPlane(out.data(), c.target, rect, kBlackLuma, [&](uint32_t x, uint32_t y, uint8_t value) {
        return value ==
               Bilinear(in->data(), c.source.width, picture, {rect.width, rect.height}, 1, x - rect.x, y - rect.y, 0);
      });
      const uint8_t* uv = in->data() + size_t{c.source.width} * c.source.height;
      ExpectPlane(out.data() + size_t{c.target.width} * c.target.height, {c.target.width, c.target.height / 2},
                  {rect.x, rect.y / 2, rect.width, rect.height / 2}, kNeutralChroma,
                  [&](uint32_t x, uint32_t y, uint8_t value) {
                    return value == Bilinear(uv, c.source.width, {picture.width / 2, picture.height / 2},
                                             {rect.width / 2, rect.height / 2}, 2, (x - rect.x) / 2, y - rect.y / 2,
                                             static_cast<int>(x % 2));
                  });
    }
  }
}

TEST(WebcamPicture, LetterboxOfAnUnusableSourceIsBlack) {
  const PictureSize target{32, 16};
  struct Case {
    PictureSize size;
    size_t bytes;  // of the source as given
  } cases[] = {
      {{64, 32}, Nv12Bytes({64, 32}) - 1},  // the last chroma byte missing
      {{64, 32}, size_t{64} * 32},          // no chroma at all
      {{1, 9}, Nv12Bytes({1, 9})},          // no whole chroma pair
      {{9, 1}, Nv12Bytes({9, 1})},         {{0, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(SizeText(c.size) + " of " + std::to_string(c.bytes) + " bytes");
    GuardedBytes in(c.bytes + 1);  // something to point at even for no bytes
    std::memset(in.data(), 150, in.size());
    GuardedBytes out(Nv12Bytes(target));
    LetterboxScratch scratch;
    LetterboxNv12({in.data(), c.size.width, c.size.height, c.bytes}, out.data(), target, scratch);
    const size_t luma = size_t{target.width} * target.height;
    EXPECT_EQ(std::count(out.data(), out.data() + luma, kBlackLuma), static_cast<ptrdiff_t>(luma));
    EXPECT_EQ(std::count(out.data() + luma, out.data() + out.size(), kNeutralChroma), static_cast<ptrdiff_t>(luma / 2));
  }
}

TEST(WebcamPicture, PlaceholderIsDarkGreyAndNotBlack) {
  const PictureSize size{16, 16};
  std::vector<uint8_t> frame(Nv12Bytes(size));
  FillPlaceholder(frame.data(), size);
  EXPECT_EQ(frame.front(), kPlaceholderLuma);
  EXPECT_EQ(frame.back(), kNeutralChroma);
  EXPECT_NE(kPlaceholderLuma, kBlackLuma);
}

TEST(WebcamPicture, Nv12ToYuyvOfAKnownFrame) {
  // 4x2: Y 0..7, one UV row (10,11), (12,13).
  const std::vector<uint8_t> nv12 = {0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13};
  std::vector<uint8_t> yuyv(16);
  Nv12ToYuyv(nv12.data(), {4, 2}, yuyv.data());
  EXPECT_EQ(yuyv, (std::vector<uint8_t>{0, 10, 1, 11, 2, 12, 3, 13, 4, 10, 5, 11, 6, 12, 7, 13}));
}

TEST(WebcamPicture, Nv12ToYuyvAtEverySizeItMeets) {
  // Widths around the SIMD blocks (16, 32, 64 bytes) catch a wrong tail;
  // source and result end at a guard page.
  const PictureSize sizes[] = {{2, 2},  {6, 4},  {16, 2},  {18, 4},    {30, 6},   {34, 2},
                               {62, 4}, {66, 2}, {130, 8}, {642, 482}, {8192, 2}, {16, 16}};
  for (PictureSize size : sizes) {
    SCOPED_TRACE(SizeText(size));
    const auto nv12 = Frame(
        size, [](uint32_t x, uint32_t y) { return static_cast<uint8_t>(x * 7 + y * 13); },
        [](size_t pair, size_t row) {
          return std::pair(static_cast<uint8_t>(pair * 5 + row * 3 + 1), static_cast<uint8_t>(pair * 11 + row + 2));
        });
    GuardedBytes yuyv(size_t{size.width} * size.height * 2);
    Nv12ToYuyv(nv12->data(), size, yuyv.data());
    const uint8_t* uv = nv12->data() + size_t{size.width} * size.height;
    for (uint32_t y = 0; y < size.height; ++y) {
      for (uint32_t x = 0; x < size.width; ++x) {
        const uint8_t* pixel = yuyv.data() + (size_t{y} * size.width + x) * 2;
        ASSERT_EQ(pixel[0], nv12->data()[size_t{y} * size.width + x]) << "Y at " << x << "," << y;
        ASSERT_EQ(pixel[1], uv[size_t{y / 2} * size.width + x]) << (x % 2 ? "V" : "U") << " at " << x << "," << y;
      }
    }
  }
}

TEST(WebcamPacing, TicksAtTheIntervalAndNeverBurstsAfterAStall) {
  using namespace std::chrono;
  const Pacer::Clock::time_point start{};
  Pacer pacer(start, milliseconds(33));
  EXPECT_EQ(pacer.Due(), start);
  pacer.Ticked(start + milliseconds(1));
  EXPECT_EQ(pacer.Due(), start + milliseconds(33));
  pacer.Ticked(start + milliseconds(40));  // a little late: the grid is kept
  EXPECT_EQ(pacer.Due(), start + milliseconds(66));
  pacer.Ticked(start + milliseconds(500));  // stalled: the next tick one interval on
  EXPECT_EQ(pacer.Due(), start + milliseconds(533));
}

TEST(WebcamPacing, OutputIntervalComesFromTheQueue) {
  using std::chrono::nanoseconds;
  EXPECT_EQ(OutputInterval(kFrameInterval), nanoseconds(33'333'300));
  EXPECT_EQ(OutputInterval(400'000), nanoseconds(40'000'000));
  EXPECT_EQ(OutputInterval(0), nanoseconds(33'333'300));
  EXPECT_EQ(OutputInterval(UINT64_MAX), nanoseconds(33'333'300));
}

}  // namespace
