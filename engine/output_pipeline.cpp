// Output pipeline "kxclient": RTP/H.264 from a UDP port, or a local camera,
// as I420 or NV12 (converted only when it comes in another format), scaled
// into the session's size when the pictures come in another (keeping their
// aspect ratio, with black bars), and split by a tee;
// the appsink branch feeds OnNewSample and so the frame queue, the other
// branch is the preview (preview_branch.cpp). The network chain's guards,
// decode watchdog and damage filter: network_input, decode_watchdog,
// picture_damage.
// The exports run on the caller's thread. Streaming threads reach only
// OnNewSample; frame_queue is set before PLAYING is requested and closed only
// after the pipeline is in NULL. Touches no pipeline of another kind.
#include "engine/output_pipeline.h"

#include "engine/decode_watchdog.h"
#include "engine/engine_slots.h"
#include "engine/frame_queue.h"
#include "engine/network_input.h"
#include "engine/picture_damage.h"
#include "engine/pipeline_arguments.h"
#include "engine/pipeline_chain.h"
#include "engine/pipeline_conventions.h"

namespace {

void CloseFrameQueue() {
  if (!g_slots.frame_queue) return;
  FrameQueueClose(g_slots.frame_queue);
  g_slots.frame_queue = nullptr;
}

// The output chain in its three shapes: the network chain (RTP over UDP,
// ordered by the jitter buffer, depayloaded and decoded), or the camera,
// with a JPEG decoder when the camera sends JPEG and one can be made.
// source_caps (nullptr: none) filter the link that leaves the source.
PipelineChain OutputChain(bool network, bool jpeg, GstCaps* source_caps = nullptr, GstCaps* session_caps = nullptr) {
  return PipelineChain({
      {&g_slots.source, network ? "udpsrc" : "mfvideosrc", network ? "udp-source" : "webcam-source", source_caps},
      {&g_slots.jitter_buffer, "rtpjitterbuffer", "rtp-jitterbuffer", nullptr, network},
      {&g_slots.depay, "rtph264depay", "rtph264-depay", nullptr, network},
      {&g_slots.decoder, network ? "avdec_h264" : "jpegdec", network ? "avdec-h264" : "jpegdecoder", nullptr,
       network || jpeg, network},
      {&g_slots.converter, "videoconvert", "converter"},
      {&g_slots.scaler, "videoscale", "scaler", session_caps},
      {&g_slots.tee, "tee", "tee"},
      {&g_slots.app_queue, "queue", "queue-app"},
      {&g_slots.sink, "appsink", "app-sink"},
  });
}

// The caps of the link that leaves the source: the jitter buffer orders
// packets by the clock rate the RTP caps give; the camera's size caps apply
// only to a sensible size and media type (a media type that cannot name caps
// links without them, as a size of 0 does).
GstCaps* SourceCaps(bool network, const char* media_type, int32_t width, int32_t height, int32_t framerate) {
  if (network)
    return gst_caps_new_simple("application/x-rtp", "payload", G_TYPE_INT, 96, "clock-rate", G_TYPE_INT,
                               kRtpVideoClockRate, nullptr);
  const char* caps_name = media_type ? media_type : "video/x-raw";
  if (!AppliesCameraCaps(width, height, framerate) || !IsCapsName(caps_name)) return nullptr;
  return gst_caps_new_simple(caps_name, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, nullptr);
}

// What the tee passes on: I420 or NV12 of the session's size with square
// pixels, so that a picture of another size or shape is scaled into it whole,
// between black bars. A decoder's I420 of the session's size passes the
// converter and the scaler untouched: the frame queue's writer interleaves
// its chroma straight into the slot and the preview's sink converts on the
// GPU, so no NV12 picture is made in between. Anything else (a camera's YUY2,
// a JPEG decoder's 4:2:2) is converted once. Without a sensible session size,
// whatever size comes.
GstCaps* SessionCaps(int32_t width, int32_t height) {
  GstCaps* caps = gst_caps_from_string("video/x-raw, format=(string){ I420, NV12 }");
  if (PictureWithinBounds(width, height))
    gst_caps_set_simple(caps, "width", G_TYPE_INT, width, "height", G_TYPE_INT, height, "pixel-aspect-ratio",
                        GST_TYPE_FRACTION, 1, 1, nullptr);
  return caps;
}

}  // namespace

bool UsesNetworkChain(const char* device_name, int32_t port) { return !device_name && port != 0; }

bool AppliesCameraCaps(int32_t width, int32_t height, int32_t framerate) {
  return width > 0 && height > 0 && framerate > 0;
}

extern "C" STROVA_API EngineResult strova_startoutput(int32_t device_index, const char* device_name, int32_t port,
                                                      const char* media_type, int32_t width, int32_t height,
                                                      int32_t framerate, int32_t /*framerate_den*/) {
  if (!conventions::MayStart()) return 0;
  // udpsrc would quietly listen on its default port instead.
  if (UsesNetworkChain(device_name, port) && !IsUdpPort(port)) return 0;
  // A port another program holds is a chain that cannot be made: nothing is
  // made, not even the queue.
  g_autoptr(GSocket) video_port = nullptr;
  if (UsesNetworkChain(device_name, port) && !(video_port = OpenVideoPort(port))) return 0;
  // A queue left open by a start that failed and was never ended.
  CloseFrameQueue();
  g_slots.frame_queue = FrameQueueCreate(width, height);

  g_slots.rtp_input = UsesNetworkChain(device_name, port);
  PipelineChain chain =
      OutputChain(g_slots.rtp_input, IsJpegMediaType(media_type),
                  SourceCaps(g_slots.rtp_input, media_type, width, height, framerate), SessionCaps(width, height));
  // The common part first, from the converter on; then the source's part.
  if (!chain.Make("kxclient", PipelineKind::Output, &g_slots.converter)) return 0;

  // Each frame goes to the frame queue as soon as it is converted; its
  // timestamp travels with it and the camera paces its own reads.
  g_object_set(g_slots.sink, "max-buffers", 3u, "emit-signals", TRUE, "sync", FALSE, nullptr);
  g_signal_connect_data(g_slots.sink, "new-sample", G_CALLBACK(OnNewSample), nullptr, nullptr, GConnectFlags(0));
  g_object_set(g_slots.scaler, "add-borders", TRUE, nullptr);
  chain.Add();

  if (g_slots.rtp_input) {
    g_object_set(g_slots.source, "port", port, nullptr);
    InstallNetworkGuards(video_port, g_slots.source, g_slots.jitter_buffer, g_slots.decoder,
                         MaxCodedPictureBytes(width, height));
    InstallDecodeWatchdog(g_slots.jitter_buffer, g_slots.depay, g_slots.decoder);
    InstallPictureDamage(g_slots.jitter_buffer, g_slots.decoder);
  } else {
    ChooseCamera(g_slots.source, device_index, device_name);
  }
  chain.Link();
  conventions::Play();
  if (g_slots.rtp_input) ReportReceiveBuffer(g_slots.source);  // the socket is open once PLAYING is requested
  return 1;
}

extern "C" STROVA_API EngineResult strova_endoutput(void) {
  if (conventions::BeginEnd(PipelineKind::Output)) {
    if (PreviewAttached()) DetachPreviewBranch();
    // The decoder slot tells the camera shape: it is empty whenever no
    // decoder was made.
    const PipelineChain chain = OutputChain(g_slots.rtp_input, g_slots.decoder != nullptr);
    chain.Dismantle();
    chain.EmptySlots();
    conventions::FinishEnd();
  }
  CloseFrameQueue();
  return 1;
}
