// Bilinear scaling of one 8-bit plane for vantrel-camera's letterbox: one
// channel (Y) or two interleaved (the U,V pairs of NV12). Source and target
// sample centres line up and flat colours stay exact. Rows are blended by
// libyuv; columns are resampled here, in AVX2 steps planned once per width
// where the processor has AVX2, by a plain loop with the same arithmetic
// elsewhere. Caller-owned memory; any thread, one ColumnPlan per caller.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tools/vantrel-camera/camera_options.h"

// How the columns of a target row are made from a source row's, worked out
// again only when a width changes.
struct ColumnPlan {
  // One vector step: 16 bytes of a row (8 for a narrow step) made from two
  // 16-byte windows of the source row, at byte `lower` and `upper`: a pair
  // of bytes picked and weighed for each.
  struct Step {
    uint8_t picks[32];
    int8_t weights[32];
    uint32_t lower, upper;
  };
  uint32_t source = 0, count = 0;  // the widths worked out for, in samples
  uint32_t first = 0;              // the first sample of the steps
  uint32_t samples = 0;            // made by each step
  std::vector<Step> steps;
};

// Scales the plane `in` (`in_size` samples of `channels` bytes, rows of
// `in_stride`) into `out` (`out_size`, rows of `out_stride`); sides up to
// kLargestCameraSide. Reads only the source's rows and samples.
void ScalePlaneBilinear(int channels, const uint8_t* in, size_t in_stride, PictureSize in_size, uint8_t* out,
                        size_t out_stride, PictureSize out_size, ColumnPlan& plan);
