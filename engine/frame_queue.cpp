// The frame queue as the output pipeline writes it: every sample's planes are
// found in its buffer and handed to the writer core. OnNewSample runs on the
// output pipeline's app-queue thread; per frame it makes no allocation and no
// system call. Create and close run on the caller's thread of the exports.
#include "engine/frame_queue.h"

#include <new>

#include "engine/engine_slots.h"

namespace {

// True when a plane of `rows` rows of `row_bytes` at `offset` with `stride`
// lies inside a buffer of `size` bytes.
bool PlaneFits(uint64_t offset, int64_t stride, uint64_t row_bytes, uint64_t rows, uint64_t size) {
  if (stride < 0 || static_cast<uint64_t>(stride) < row_bytes || offset > size) return false;
  return rows == 0 || (rows - 1) * static_cast<uint64_t>(stride) + row_bytes <= size - offset;
}

bool WritableFormat(GstVideoFormat format) {
  return format == GST_VIDEO_FORMAT_NV12 || format == GST_VIDEO_FORMAT_I420;
}

// Reads the caps only when they differ from the last sample's.
bool UpdateVideoInfo(FrameQueue* queue, GstCaps* caps) {
  if (caps != queue->caps) {
    gst_caps_replace(&queue->caps, caps);
    queue->video_info_usable = gst_caps_is_fixed(caps) && gst_video_info_from_caps(&queue->video_info, caps) &&
                               WritableFormat(GST_VIDEO_INFO_FORMAT(&queue->video_info));
  }
  return queue->video_info_usable;
}

void WriteSample(FrameQueue* queue, GstSample* sample) {
  GstBuffer* buffer = gst_sample_get_buffer(sample);
  GstCaps* caps = gst_sample_get_caps(sample);
  if (!buffer || !caps || !UpdateVideoInfo(queue, caps)) return;
  GstVideoInfo info = queue->video_info;
  // A producer that pads its rows says so in the buffer's video meta.
  if (const GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
      meta && meta->n_planes == GST_VIDEO_INFO_N_PLANES(&info)) {
    for (guint plane = 0; plane < meta->n_planes; ++plane) {
      info.offset[plane] = meta->offset[plane];
      info.stride[plane] = meta->stride[plane];
    }
  }
  GstMapInfo map;
  if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
  const uint64_t timestamp = GST_BUFFER_PTS(buffer);
  if (const auto planes = PlanesInBuffer(info, map.data, map.size)) {
    WriteFrame(queue, *planes, timestamp);
  } else if (const auto i420 = I420PlanesInBuffer(info, map.data, map.size)) {
    WriteI420Frame(queue, *i420, timestamp);
  }
  gst_buffer_unmap(buffer, &map);
}

// Plane `plane` of `info` inside a buffer of `size` at `data`, `rows` rows of
// `row_bytes`; nullptr when any of it lies outside.
const uint8_t* PlaneInBuffer(const GstVideoInfo& info, int plane, uint64_t row_bytes, uint64_t rows,
                             const uint8_t* data, size_t size) {
  const size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, plane);
  return PlaneFits(offset, GST_VIDEO_INFO_PLANE_STRIDE(&info, plane), row_bytes, rows, size) ? data + offset : nullptr;
}

bool HasPictureSize(const GstVideoInfo& info) {
  return GST_VIDEO_INFO_WIDTH(&info) > 0 && GST_VIDEO_INFO_HEIGHT(&info) > 0;
}

uint32_t Stride(const GstVideoInfo& info, int plane) {
  return static_cast<uint32_t>(GST_VIDEO_INFO_PLANE_STRIDE(&info, plane));
}

}  // namespace

FrameQueue* FrameQueueCreate(int32_t width, int32_t height, const char* region_name) {
  auto* queue = new (std::nothrow) FrameQueue{};
  if (!queue) return nullptr;
  const QueueCreateResult result = FrameQueueWriterCreate(*queue, width, height, region_name);
  if (result != QueueCreateResult::Created) {
    g_printerr("No frame queue for %dx%d frames: %s.\n", width, height, FrameQueueCreateText(result));
    delete queue;
    return nullptr;
  }
  return queue;
}

void FrameQueueClose(FrameQueue* queue) {
  if (!queue) return;
  gst_caps_replace(&queue->caps, nullptr);
  FrameQueueWriterClose(*queue);
  delete queue;
}

GstFlowReturn OnNewSample(GstAppSink* appsink, gpointer) {
  GstSample* sample = nullptr;
  g_signal_emit_by_name(appsink, "pull-sample", &sample);
  if (!sample) return GST_FLOW_OK;
  if (FrameQueue* queue = g_slots.frame_queue) WriteSample(queue, sample);
  gst_mini_object_unref(GST_MINI_OBJECT_CAST(sample));
  return GST_FLOW_OK;
}

std::optional<FramePlanes> PlanesInBuffer(const GstVideoInfo& info, const uint8_t* data, size_t size) {
  if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_NV12 || !HasPictureSize(info)) return std::nullopt;
  const uint64_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  const uint8_t* y = PlaneInBuffer(info, 0, width, height, data, size);
  const uint8_t* uv = PlaneInBuffer(info, 1, 2 * ((width + 1) / 2), (height + 1) / 2, data, size);
  if (!y || !uv) return std::nullopt;
  return FramePlanes{y, uv, Stride(info, 0), Stride(info, 1), uint32_t(width), uint32_t(height)};
}

std::optional<I420Planes> I420PlanesInBuffer(const GstVideoInfo& info, const uint8_t* data, size_t size) {
  if (GST_VIDEO_INFO_FORMAT(&info) != GST_VIDEO_FORMAT_I420 || !HasPictureSize(info)) return std::nullopt;
  const uint64_t width = GST_VIDEO_INFO_WIDTH(&info), height = GST_VIDEO_INFO_HEIGHT(&info);
  const uint64_t chroma_width = (width + 1) / 2, chroma_rows = (height + 1) / 2;
  const uint8_t* y = PlaneInBuffer(info, 0, width, height, data, size);
  const uint8_t* u = PlaneInBuffer(info, 1, chroma_width, chroma_rows, data, size);
  const uint8_t* v = PlaneInBuffer(info, 2, chroma_width, chroma_rows, data, size);
  if (!y || !u || !v) return std::nullopt;
  return I420Planes{y, u, v, Stride(info, 0), Stride(info, 1), Stride(info, 2), uint32_t(width), uint32_t(height)};
}
