// The frame queue's writer core: region creation and close, and the copy of
// one frame into the next slot. Per frame: no allocation, no system call.
#include "engine/frame_queue_writer.h"

#include <cstring>

QueueCreateResult FrameQueueWriterCreate(FrameQueueWriter& writer, int32_t width, int32_t height,
                                         const char* region_name) {
  // Empties the writer first, so every early return leaves it empty as the header promises and a
  // later close does nothing.
  writer = FrameQueueWriter{};
  const auto layout = ComputeFrameQueueLayout(width, height);
  // A size with no layout is refused, as is any size beyond FrameSizeAllowed: 8192 x 8192 is
  // 67108864 pixels, over the 35651584 allowed, so it is refused.
  if (!layout || !FrameSizeAllowed(width, height)) return QueueCreateResult::SizeRefused;
  platform::SharedRegion region;
  switch (platform::CreateSharedRegion(region_name, layout->region_bytes, region)) {
    case platform::RegionCreate::Created:
      break;
    case platform::RegionCreate::Exists:
      return QueueCreateResult::Exists;
    case platform::RegionCreate::NoMemory:
      return QueueCreateResult::NoMemory;
    case platform::RegionCreate::Failed:
      return QueueCreateResult::Failed;
  }
  auto* view = static_cast<uint8_t*>(region.view);
  auto* header = reinterpret_cast<FrameQueueHeader*>(view);
  // Both counters start at 0, so the first WriteFrameWith stores write_index 1 and fills slot 1 %
  // kFrameQueueSlots.
  header->write_index = 0;
  header->read_index = 0;
  std::copy(std::begin(layout->slot_offset), std::end(layout->slot_offset), header->slot_offset);
  header->width = layout->width;
  header->height = layout->height;
  header->frame_interval = kFrameInterval;
  // Stored last: a complete header tells a live writer from one still starting.
  StoreRelease(header->state, kFrameQueueCreated);

  writer.mapping = std::move(region);
  writer.header = header;
  for (uint32_t k = 0; k < kFrameQueueSlots; ++k) {
    // Each slot starts with its FrameSlotHeader, which holds the timestamp; the frame bytes begin
    // kFrameSlotHeaderBytes after it.
    writer.slot_header[k] = reinterpret_cast<FrameSlotHeader*>(view + layout->slot_offset[k]);
    writer.slot_data[k] = view + layout->slot_offset[k] + kFrameSlotHeaderBytes;
  }
  writer.is_writer = true;
  writer.layout = *layout;
  return QueueCreateResult::Created;
}

const char* FrameQueueCreateText(QueueCreateResult result) {
  switch (result) {
    case QueueCreateResult::Created:
      return "frame queue made";
    case QueueCreateResult::Exists:
      return "another writer holds the frame queue";
    case QueueCreateResult::SizeRefused:
      return "the frame size is not one of 0 to 8192 on each side, 35651584 pixels at most";
    case QueueCreateResult::NoMemory:
      return "the system's shared memory (/dev/shm) is too full to hold the frame queue";
    case QueueCreateResult::Failed:
      return "the system refused to make the frame queue";
  }
  // Reached only for a value outside the listed enumerators.
  return "";
}

void FrameQueueWriterClose(FrameQueueWriter& writer) {
  if (!writer.header) return;
  // Only a writer that created the region stores the closed state for readers; the release store
  // comes before the unmap.
  if (writer.is_writer) StoreRelease(writer.header->state, kFrameQueueClosed);
  platform::CloseSharedRegion(writer.mapping);
  // The header is null again after this, so a second close returns at once.
  writer = FrameQueueWriter{};
}

void CopyFrameToSlot(const FramePlanes& frame, const FrameQueueLayout& layout, uint8_t* area) {
  const uint32_t width = layout.width;
  const uint32_t uv_bytes = layout.frame_bytes - layout.luma_bytes;
  uint8_t* uv_area = area + layout.luma_bytes;
  // Equal sizes with strides equal to the width mean each plane lies exactly as the area does.
  if (frame.width == width && frame.height == layout.height && frame.y_stride == width && frame.uv_stride == width) {
    std::memcpy(area, frame.y, layout.luma_bytes);
    std::memcpy(uv_area, frame.uv, uv_bytes);
    return;
  }
  // Builds a row copier for one plane; size_t{row} keeps row * stride from wrapping in 32 bits.
  const auto rows_of = [](const uint8_t* plane, uint32_t stride) {
    return [=](uint32_t row, uint8_t* to, uint32_t bytes) { std::memcpy(to, plane + size_t{row} * stride, bytes); };
  };
  FillRowsCropped(frame.height, frame.width, area, width, layout.luma_bytes, kAreaBlackLuma,
                  rows_of(frame.y, frame.y_stride));
  // Chroma has ceil(h/2) rows of 2 * ceil(w/2) bytes: a 5x3 frame gives 2 rows of 6 bytes, cropped
  // to the area's width, with 128 wherever the frame does not reach.
  FillRowsCropped((frame.height + 1) / 2, 2 * ((frame.width + 1) / 2), uv_area, width, uv_bytes, kAreaBlackChroma,
                  rows_of(frame.uv, frame.uv_stride));
}

void WriteFrame(FrameQueueWriter* queue, const FramePlanes& frame, uint64_t timestamp) {
  WriteFrameWith(queue, timestamp,
                 [&](const FrameQueueLayout& layout, uint8_t* area) { CopyFrameToSlot(frame, layout, area); });
}
