// FrameFlowWatch: whether the engine's frame queue is receiving frames during
// a session, told as a status (waiting for video, video, no video). Reads the
// shared-memory frame queue read-only through FrameQueueReader and never
// holds it between sessions. GUI thread (any one thread at a time); touches
// no window and no engine.
#pragma once

#include <cstdint>
#include <optional>

#include "client/session_status.h"
#include "engine/frame_queue_reader.h"

namespace vantrel {

class FrameFlowWatch {
 public:
  // A session's output has started at `now_ms` (any steady clock in ms).
  void Begin(int64_t now_ms);
  // The session ended: the queue is let go.
  void End();
  bool Watching() const { return watching_; }

  // Reads the queue's counters (opening it when needed) and tells the flow.
  SessionStatus Poll(int64_t now_ms);

  // The rule, given what the queue shows: `frames` is its count of complete
  // frames (nullopt while there is no queue), `written` whether its writer
  // has stored a frame since it made the queue.
  SessionStatus Observe(std::optional<uint32_t> frames, bool written, int64_t now_ms);

 private:
  FrameQueueReader reader_;
  bool watching_ = false;
  std::optional<uint32_t> last_frames_;
  std::optional<int64_t> last_frame_ms_;  // when a frame was last seen arriving
  int64_t begun_ms_ = 0;
};

}  // namespace vantrel
