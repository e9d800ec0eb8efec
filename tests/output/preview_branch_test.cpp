// Preview branch under a private X server: attach, detach and attach again
// while frames keep reaching the queue; the end while attached; the calls
// that have nothing to do; and a screenshot of the window showing the video
// drawn from the decoder's own I420.
#include <gst/base/gstbasetransform.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <memory>

#include "engine/engine_slots.h"
#include "engine/frame_queue_reader.h"
#include "engine/strova.h"
#include "tests/camera/x11_picture.h"
#include "tests/output/output_fixture.h"
#include "tests/support/xvfb.h"

namespace {

using namespace outputtest;
using camerasupport::X11Window;

// Both the output's picture size and the test window's size, so the preview has a window of the
// video's own size to draw in.
constexpr int kWidth = 320, kHeight = 240;

// Every test gets a fresh engine on a private X display: SetUp stops the test at once if the
// display did not come up or the engine did not initialise, and TearDown ends the output, drops
// the sender and releases the engine in that order, even when the test body already ended the
// output itself.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(xvfb_.ok());
    ASSERT_EQ(strova_init(1), 1);
  }
  void TearDown() override {
    strova_endoutput();
    sender_.reset();
    strova_release();
  }

  // The client's start, with a sender feeding it.
  void StartOutput() {
    port_ = FreeUdpPort();
    // The call returns 1 on success. The frame queue reader is opened only after the start, and
    // the sender is made last, once the engine has been given port_ to receive on.
    ASSERT_EQ(strova_startoutput(0, nullptr, port_, "video/x-raw", kWidth, kHeight, 30, 1), 1);
    ASSERT_TRUE(reader_.Open());
    sender_ = std::make_unique<RtpSender>(port_, kWidth, kHeight);
    ASSERT_TRUE(sender_->ok());
  }

  // Waits until `count` more frames have been published.
  bool MoreFrames(uint32_t count) {
    // Counting from the current read_index rather than from zero lets calls follow one another.
    // The unsigned subtraction also survives a wrap: from 0xFFFFFFFE to 1 counts 3 frames.
    const uint32_t from = reader_.Header().read_index;
    return WaitFor([&] { return reader_.Header().read_index - from >= count; }, std::chrono::seconds(10));
  }

  // A timeout of 0 makes gst_element_get_state return at once, so this reports the state already
  // reached and ignores any pending change.
  static GstState CurrentState() {
    GstState state = GST_STATE_VOID_PENDING, pending = GST_STATE_VOID_PENDING;
    gst_element_get_state(g_slots.pipeline, &state, &pending, 0);
    return state;
  }

  // The display is larger than the 320x240 window.
  testsupport::XvfbDisplay xvfb_{"640x480x24"};
  int port_ = 0;
  FrameQueueReader reader_;
  std::unique_ptr<RtpSender> sender_;
};

TEST_F(Preview, AttachDetachAttachKeepsFramesFlowing) {
  X11Window window(kWidth, kHeight);
  StartOutput();
  ASSERT_TRUE(MoreFrames(10));

  // Attaching adds a second tee branch, queue-play into video-output, next to the application's
  // queue-app.
  ASSERT_EQ(strova_playon(window.id()), 1);
  ASSERT_NE(g_slots.play_queue, nullptr);
  ASSERT_NE(g_slots.play_sink, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(g_slots.play_queue), "queue-play");
  EXPECT_STREQ(GST_OBJECT_NAME(g_slots.play_sink), "video-output");
  gboolean handles_events = TRUE;
  g_object_get(g_slots.play_sink, "handle-events", &handles_events, nullptr);
  EXPECT_FALSE(handles_events) << "the preview window would take the window's keys";
  EXPECT_EQ(TeeTargets(), (std::vector<std::string>{"queue-app", "queue-play"}));
  EXPECT_EQ(camerasupport::ChainFrom(g_slots.play_queue), "queue-play -> video-output");
  EXPECT_TRUE(MoreFrames(15));

  // The weak pointers turn to null when the objects are finalised. They let the test see whether
  // the detached elements are really freed, here and again after the end.
  gpointer queue = g_slots.play_queue, sink = g_slots.play_sink;
  g_object_add_weak_pointer(G_OBJECT(queue), &queue);
  g_object_add_weak_pointer(G_OBJECT(sink), &sink);
  ASSERT_EQ(strova_playoff(), 1);
  EXPECT_EQ(g_slots.play_queue, nullptr);
  EXPECT_EQ(g_slots.play_sink, nullptr);
  // Out of the pipeline and down; what still holds them are the bus messages
  // they posted, which go with the pipeline at the end.
  EXPECT_EQ(gst_bin_get_by_name(GST_BIN(g_slots.pipeline), "queue-play"), nullptr);
  EXPECT_EQ(gst_bin_get_by_name(GST_BIN(g_slots.pipeline), "video-output"), nullptr);
  // Still alive at this point is allowed, but then the element must already be in the NULL state.
  if (queue) {
    EXPECT_EQ(GST_STATE(queue), GST_STATE_NULL);
  }
  if (sink) {
    EXPECT_EQ(GST_STATE(sink), GST_STATE_NULL);
  }
  EXPECT_EQ(TeeTargets(), (std::vector<std::string>{"queue-app"}));
  EXPECT_TRUE(MoreFrames(15));

  ASSERT_EQ(strova_playon(window.id()), 1);
  ASSERT_NE(g_slots.play_sink, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(g_slots.play_sink), "video-output");
  EXPECT_EQ(TeeTargets(), (std::vector<std::string>{"queue-app", "queue-play"}));
  EXPECT_TRUE(MoreFrames(15));

  gpointer second_queue = g_slots.play_queue, second_sink = g_slots.play_sink;
  g_object_add_weak_pointer(G_OBJECT(second_queue), &second_queue);
  g_object_add_weak_pointer(G_OBJECT(second_sink), &second_sink);
  // Capturing stdout checks that the end prints exactly one line.
  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deleting pipeline\n");
  EXPECT_EQ(g_slots.play_queue, nullptr);
  EXPECT_EQ(g_slots.play_sink, nullptr);
  // After the end, all four weak pointers must be null, the first pair included: both the detached
  // branch and the attached one are gone.
  EXPECT_EQ(queue, nullptr) << "both branches are dropped with the pipeline";
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(second_queue, nullptr);
  EXPECT_EQ(second_sink, nullptr);
  EXPECT_EQ(reader_.Header().state, 3u);
}

// Ten attach and detach cycles. Frames must keep arriving after each step, and SCOPED_TRACE names
// the cycle in which they stopped.
TEST_F(Preview, ManySwitchesNeverStallTheQueue) {
  X11Window window(kWidth, kHeight);
  StartOutput();
  ASSERT_TRUE(MoreFrames(5));
  for (int i = 0; i < 10; ++i) {
    SCOPED_TRACE("switch " + std::to_string(i));
    ASSERT_EQ(strova_playon(window.id()), 1);
    ASSERT_TRUE(MoreFrames(3));
    ASSERT_EQ(strova_playoff(), 1);
    ASSERT_TRUE(MoreFrames(3));
  }
}

TEST_F(Preview, CallsWithNothingToDoChangeNothing) {
  X11Window window(kWidth, kHeight);
  // With no output running, both calls still report success and build nothing.
  EXPECT_EQ(strova_playon(window.id()), 1) << "before any output";
  EXPECT_EQ(strova_playoff(), 1);
  EXPECT_EQ(g_slots.play_sink, nullptr);

  StartOutput();
  ASSERT_TRUE(MoreFrames(5));
  EXPECT_EQ(strova_playon(0), 1) << "null window";
  EXPECT_EQ(g_slots.play_sink, nullptr);
  EXPECT_EQ(strova_playoff(), 1) << "nothing attached";
  EXPECT_EQ(CurrentState(), GST_STATE_PLAYING) << "the pipeline was not paused";

  ASSERT_EQ(strova_playon(window.id()), 1);
  GstElement* const queue = g_slots.play_queue;
  GstElement* const sink = g_slots.play_sink;
  // A second attach, to another window id, while one is attached keeps the same queue and sink.
  EXPECT_EQ(strova_playon(window.id() + 1), 1) << "already attached";
  EXPECT_EQ(g_slots.play_queue, queue);
  EXPECT_EQ(g_slots.play_sink, sink);
  EXPECT_EQ(TeeTargets(), (std::vector<std::string>{"queue-app", "queue-play"}));

  EXPECT_EQ(strova_endoutput(), 1);
  // After the end, attaching builds nothing.
  EXPECT_EQ(strova_playon(window.id()), 1) << "after the end";
  EXPECT_EQ(g_slots.play_sink, nullptr);
  EXPECT_EQ(strova_playoff(), 1);
}

TEST_F(Preview, NothingAfterAFailedStart) {
  // The depayloader factory is removed for the rest of the test, so the start fails and returns 0.
  const auto removed = RemoveFactory("rtph264depay");
  X11Window window(kWidth, kHeight);
  EXPECT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", kWidth, kHeight, 30, 1), 0);
  EXPECT_EQ(strova_playon(window.id()), 1);
  EXPECT_EQ(g_slots.play_queue, nullptr);
  EXPECT_EQ(g_slots.play_sink, nullptr);
}

TEST_F(Preview, MissingSinkLeavesTheOutputPlaying) {
  const auto removed = RemoveFactory("glimagesink");
  X11Window window(kWidth, kHeight);
  StartOutput();
  ASSERT_TRUE(MoreFrames(5));
  testing::internal::CaptureStderr();
  // Without the GL sink, attaching returns 0 and writes nothing to stderr. The pipeline keeps
  // playing with only the application's branch, and frames keep coming.
  EXPECT_EQ(strova_playon(window.id()), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(g_slots.play_queue, nullptr);
  EXPECT_EQ(g_slots.play_sink, nullptr);
  EXPECT_EQ(TeeTargets(), (std::vector<std::string>{"queue-app"}));
  EXPECT_EQ(CurrentState(), GST_STATE_PLAYING);
  EXPECT_TRUE(MoreFrames(5));
}

TEST_F(Preview, WindowShowsTheVideo) {
  X11Window window(kWidth, kHeight);
  StartOutput();
  ASSERT_TRUE(MoreFrames(5));
  ASSERT_EQ(strova_playon(window.id()), 1);
  ASSERT_TRUE(MoreFrames(30));
  // The screenshot is saved under the test output directory.
  const std::string png = std::string(VANTREL_TEST_OUTPUT_DIR) + "/preview_window.png";
  // The GL sink draws on its own thread; on a loaded machine its first
  // pictures may come late.
  EXPECT_TRUE(camerasupport::WaitForBars(xvfb_, window.id(), png, 5000));
  // The sink takes the decoder's I420 and converts on the GPU: nothing on
  // the way converts for it.
  GstPad* sink_pad = gst_element_get_static_pad(g_slots.play_sink, "sink");
  GstCaps* caps = gst_pad_get_current_caps(sink_pad);
  ASSERT_NE(caps, nullptr);
  // The sink's negotiated caps carry the decoder's I420 format.
  EXPECT_STREQ(gst_structure_get_string(gst_caps_get_structure(caps, 0), "format"), "I420");
  gst_caps_unref(caps);
  gst_object_unref(sink_pad);
  // The converter in front of the sink must pass buffers through without converting them.
  EXPECT_TRUE(gst_base_transform_is_passthrough(GST_BASE_TRANSFORM(g_slots.converter)));
  EXPECT_EQ(strova_endoutput(), 1) << "detaches while the window still exists";
}

}  // namespace
