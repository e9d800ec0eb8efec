// I420 pictures (what H.264 decoders give) into the frame queue's NV12 slots:
// the Y plane copied and U and V interleaved straight into the slot, one pass
// per plane with libyuv's SIMD rows, no NV12 picture in between. Runs where
// the writer core runs (the output pipeline's app-queue thread), with no
// allocation; touches only the slot it is given.
#pragma once

#include <cstdint>

#include "engine/frame_queue_writer.h"

// One I420 picture as it lies in memory, with its own size: chroma planes of
// ceil(width / 2) x ceil(height / 2).
struct I420Planes {
  const uint8_t* y;
  const uint8_t* u;
  const uint8_t* v;
  uint32_t y_stride;
  uint32_t u_stride;
  uint32_t v_stride;
  uint32_t width;
  uint32_t height;
};

// Fills one frame area of `layout` with the NV12 form of `frame`: in one
// call when the frame has the area's (even) size; otherwise row by row,
// cropped, black where it does not reach, byte for byte what CopyFrameToSlot
// makes of the same picture converted to NV12.
void CopyI420ToSlot(const I420Planes& frame, const FrameQueueLayout& layout, uint8_t* area);

// Writes one I420 frame into the next slot, in the writer's order.
void WriteI420Frame(FrameQueueWriter* queue, const I420Planes& frame, uint64_t timestamp);
