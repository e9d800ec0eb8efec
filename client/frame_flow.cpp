// FrameFlowWatch (see frame_flow.h).
#include "client/frame_flow.h"

namespace vantrel {

void FrameFlowWatch::Begin(int64_t now_ms) {
  End();
  watching_ = true;
  begun_ms_ = now_ms;
}

void FrameFlowWatch::End() {
  reader_.Close();
  watching_ = false;
  last_frames_.reset();
  last_frame_ms_.reset();
}

SessionStatus FrameFlowWatch::Poll(int64_t now_ms) {
  if (reader_.IsOpen() && !reader_.RegionIntact()) reader_.Close();
  if (!reader_.IsOpen()) reader_.Open();
  if (!reader_.IsOpen() || !reader_.WriterAlive()) return Observe(std::nullopt, false, now_ms);
  const FrameQueueHeader header = reader_.Header();
  return Observe(header.read_index, header.state == kFrameQueueWritten, now_ms);
}

SessionStatus FrameFlowWatch::Observe(std::optional<uint32_t> frames, bool written, int64_t now_ms) {
  if (frames) {
    // A queue seen for the first time with frames in it is receiving; later
    // on, every change of its count is a frame.
    const bool arrived = last_frames_ ? *frames != *last_frames_ : written;
    if (arrived) last_frame_ms_ = now_ms;
  }
  last_frames_ = frames;
  if (last_frame_ms_)
    return now_ms - *last_frame_ms_ < kNoVideoAfterMs ? SessionStatus::kVideo : SessionStatus::kNoVideo;
  return now_ms - begun_ms_ < kNoVideoAfterMs ? SessionStatus::kWaitingForVideo : SessionStatus::kNoVideo;
}

}  // namespace vantrel
