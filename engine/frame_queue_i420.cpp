// I420 into the frame queue's NV12 slots (libyuv).
#include "engine/frame_queue_i420.h"

#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <cstring>

void CopyI420ToSlot(const I420Planes& frame, const FrameQueueLayout& layout, uint8_t* area) {
  const uint32_t width = layout.width;
  uint8_t* uv_area = area + layout.luma_bytes;
  // Even sides fill the area exactly: W x H of Y, then H / 2 rows of W / 2 pairs.
  if (frame.width == width && frame.height == layout.height && width % 2 == 0 && layout.height % 2 == 0) {
    const int w = static_cast<int>(width), h = static_cast<int>(layout.height);
    libyuv::I420ToNV12(frame.y, static_cast<int>(frame.y_stride), frame.u, static_cast<int>(frame.u_stride), frame.v,
                       static_cast<int>(frame.v_stride), area, w, uv_area, w, w, h);
    return;
  }
  FillRowsCropped(frame.height, frame.width, area, width, layout.luma_bytes, kAreaBlackLuma,
                  [&](uint32_t row, uint8_t* to, uint32_t bytes) {
                    std::memcpy(to, frame.y + size_t{row} * frame.y_stride, bytes);
                  });
  // An odd number of bytes ends on a U sample: the area's row cuts the pair.
  FillRowsCropped((frame.height + 1) / 2, 2 * ((frame.width + 1) / 2), uv_area, width,
                  layout.frame_bytes - layout.luma_bytes, kAreaBlackChroma,
                  [&](uint32_t row, uint8_t* to, uint32_t bytes) {
                    const uint8_t* u = frame.u + size_t{row} * frame.u_stride;
                    const uint8_t* v = frame.v + size_t{row} * frame.v_stride;
                    if (bytes >= 2) libyuv::MergeUVPlane(u, 0, v, 0, to, 0, static_cast<int>(bytes / 2), 1);
                    if (bytes % 2) to[bytes - 1] = u[bytes / 2];
                  });
}

void WriteI420Frame(FrameQueueWriter* queue, const I420Planes& frame, uint64_t timestamp) {
  WriteFrameWith(queue, timestamp,
                 [&](const FrameQueueLayout& layout, uint8_t* area) { CopyI420ToSlot(frame, layout, area); });
}
