// Output pipeline: the choice of chain, the shape of the running pipeline
// (elements, links, caps, properties), teardown, a missing element, and the
// guards against a pipeline that exists already or is of another kind.
#include "engine/output_pipeline.h"

#include <gtest/gtest.h>

#include "engine/engine_slots.h"
#include "engine/frame_queue.h"
#include "engine/frame_queue_reader.h"
#include "engine/pipeline_conventions.h"
#include "tests/output/output_fixture.h"

namespace {

using namespace outputtest;
using camerasupport::ChainFrom;
using camerasupport::ElementsInAddOrder;

// The network chain is picked only when no device name is given and the port is non-zero; -1 still
// picks it here, and refusing such a port is left to strova_startoutput (see
// RefusesAPortItCannotListenOn). Camera caps apply only when width, height and framerate are all
// positive, so 1x1 at 1 fps is enough.
TEST(OutputDecisions, ChainAndCameraCaps) {
  EXPECT_TRUE(UsesNetworkChain(nullptr, 51035));
  EXPECT_TRUE(UsesNetworkChain(nullptr, -1));
  EXPECT_FALSE(UsesNetworkChain(nullptr, 0));
  EXPECT_FALSE(UsesNetworkChain("USB Camera", 51035));
  EXPECT_FALSE(UsesNetworkChain("", 0));

  EXPECT_TRUE(AppliesCameraCaps(1, 1, 1));
  EXPECT_FALSE(AppliesCameraCaps(0, 240, 30));
  EXPECT_FALSE(AppliesCameraCaps(320, -240, 30));
  EXPECT_FALSE(AppliesCameraCaps(320, 240, 0));
  EXPECT_FALSE(AppliesCameraCaps(320, 240, INT32_MIN));
}

// Every slot the output pipeline uses, empty.
void ExpectOutputSlotsEmpty() {
  // The frame queue and bus watch are not checked here because a failed start (MissingElement)
  // empties these slots yet leaves the queue open; callers check those two themselves.
  EXPECT_EQ(g_slots.pipeline, nullptr);
  EXPECT_EQ(g_slots.source, nullptr);
  EXPECT_EQ(g_slots.depay, nullptr);
  EXPECT_EQ(g_slots.jitter_buffer, nullptr);
  EXPECT_EQ(g_slots.decoder, nullptr);
  EXPECT_EQ(g_slots.converter, nullptr);
  EXPECT_EQ(g_slots.scaler, nullptr);
  EXPECT_EQ(g_slots.tee, nullptr);
  EXPECT_EQ(g_slots.app_queue, nullptr);
  EXPECT_EQ(g_slots.sink, nullptr);
  EXPECT_EQ(g_slots.play_queue, nullptr);
  EXPECT_EQ(g_slots.play_sink, nullptr);
  EXPECT_EQ(g_slots.kind, PipelineKind::None);
}

// The scaler's caps: I420 or NV12 of the session's size with square pixels,
// or those formats alone when the size given makes no picture.
const std::string kSessionTee =
    " -> scaler -{video/x-raw, format=(string){ I420, NV12 }, width=(int)320, height=(int)240, "
    "pixel-aspect-ratio=(fraction)1/1}-> tee";
// Used whenever width or height is not positive, on the network chain as well as the camera chain;
// caps are written the way ChainFrom prints them between a link's arrows.
const std::string kUnsizedTee = " -> scaler -{video/x-raw, format=(string){ I420, NV12 }}-> tee";

// One way of starting output: the arguments passed to strova_startoutput, then the elements
// expected in add order and the links expected from the source up to the tee.
struct ShapeCase {
  const char* name;
  int device_index;
  const char* device_name;
  bool network_port;  // a free port, else 0
  const char* media_type;
  int width, height, framerate;
  std::vector<std::string> elements;  // in the order they went into the pipeline
  std::string chain;                  // from the source to the tee
};

// Gives gtest the case's name to print on failure instead of a byte dump of the struct.
void PrintTo(const ShapeCase& c, std::ostream* os) { *os << c.name; }

// No play branch appears in any of these lists: after start the tee feeds queue-app alone, as the
// TeeTargets check asserts.
const std::vector<std::string> kNetworkElements = {"udp-source", "rtp-jitterbuffer", "rtph264-depay",
                                                   "avdec-h264", "converter",        "scaler",
                                                   "tee",        "queue-app",        "app-sink"};
const std::vector<std::string> kCameraElements = {"webcam-source", "converter", "scaler",
                                                  "tee",           "queue-app", "app-sink"};
// The camera list with jpegdecoder added between the source and the converter, used only for an
// image/jpeg camera chain.
const std::vector<std::string> kJpegElements = {"webcam-source", "jpegdecoder", "converter", "scaler",
                                                "tee",           "queue-app",   "app-sink"};
// The udp-source caps fix payload 96 at a 90000 Hz clock, matching RtpSender's pt=96.
const std::string kNetworkChain =
    "udp-source -{application/x-rtp, payload=(int)96, clock-rate=(int)90000}-> rtp-jitterbuffer -> rtph264-depay -> "
    "avdec-h264 -> converter" +
    kSessionTee;
// The source caps show only width and height, even though a positive framerate is also needed for
// them to be applied (compare CameraZeroFramerateNoCaps).
const std::string kRawSized = "webcam-source -{video/x-raw, width=(int)320, height=(int)240}-> converter" + kSessionTee;
const std::string kRawPlain = "webcam-source -> converter" + kSessionTee;
const std::string kRawPlainUnsized = "webcam-source -> converter" + kUnsizedTee;

// Worked cases: the network chain ignores media type and framerate; a name wins over a port; 0x240
// or 320x-1 drops both the source caps and the scaler's size; framerate 0 or -30, or an unparsable
// media type such as "video x-raw", drops only the source caps, so the scaler keeps 320x240.
const ShapeCase kShapes[] = {
    {"Network", 0, nullptr, true, "video/x-raw", 320, 240, 30, kNetworkElements, kNetworkChain},
    {"NetworkIgnoresJpegType", 1, nullptr, true, "image/jpeg", 320, 240, 0, kNetworkElements, kNetworkChain},
    {"NetworkWithoutSize", 0, nullptr, true, "video/x-raw", 0, -5, 30, kNetworkElements,
     kNetworkChain.substr(0, kNetworkChain.size() - kSessionTee.size()) + kUnsizedTee},
    {"CameraByIndex", 0, nullptr, false, "video/x-raw", 320, 240, 30, kCameraElements, kRawSized},
    {"CameraByNameWinsOverPort", 5, testcamera::kRawName, true, "video/x-raw", 320, 240, 30, kCameraElements,
     kRawSized},
    {"CameraNullMediaType", 0, nullptr, false, nullptr, 320, 240, 30, kCameraElements, kRawSized},
    {"CameraZeroWidthNoCaps", 0, nullptr, false, "video/x-raw", 0, 240, 30, kCameraElements, kRawPlainUnsized},
    {"CameraNegativeHeightNoCaps", 0, nullptr, false, "video/x-raw", 320, -1, 30, kCameraElements, kRawPlainUnsized},
    {"CameraZeroFramerateNoCaps", 0, nullptr, false, "video/x-raw", 320, 240, 0, kCameraElements, kRawPlain},
    {"CameraUnnamableMediaTypeNoCaps", 0, nullptr, false, "video x-raw", 320, 240, 30, kCameraElements, kRawPlain},
    {"CameraJpegSized", 1, nullptr, false, "image/jpeg", 320, 240, 30, kJpegElements,
     "webcam-source -{image/jpeg, width=(int)320, height=(int)240}-> jpegdecoder -> converter" + kSessionTee},
    {"CameraJpegUnsized", 0, testcamera::kJpegName, false, "image/jpeg", 320, 240, -30, kJpegElements,
     "webcam-source -> jpegdecoder -> converter" + kSessionTee},
};

class OutputShape : public ::testing::TestWithParam<ShapeCase> {};

// Starts output, checks every element, link, caps and property of the running pipeline, then ends
// it and checks through weak pointers that the objects were freed.
TEST_P(OutputShape, RunningPipelineHasTheChainAndTearsDownCompletely) {
  const ShapeCase& c = GetParam();
  testcamera::Register();
  ASSERT_EQ(strova_init(1), 1);
  // Only the network cases need a free port; 0 otherwise, which keeps the camera chain unless a
  // device name already forces it.
  const int port = c.network_port ? FreeUdpPort() : 0;
  ASSERT_EQ(strova_startoutput(c.device_index, c.device_name, port, c.media_type, c.width, c.height, c.framerate, 1),
            1);

  ASSERT_NE(g_slots.pipeline, nullptr);
  EXPECT_STREQ(GST_OBJECT_NAME(g_slots.pipeline), "kxclient");
  EXPECT_EQ(g_slots.kind, PipelineKind::Output);
  EXPECT_EQ(ElementsInAddOrder(g_slots.pipeline), c.elements);
  EXPECT_EQ(ChainFrom(g_slots.source), c.chain);
  EXPECT_EQ(TeeTargets(), std::vector<std::string>{"queue-app"});
  EXPECT_EQ(ChainFrom(g_slots.app_queue), "queue-app -> app-sink");
  EXPECT_NE(g_slots.bus_watch_id, 0u);
  // A queue exists whenever both sides are zero or more: CameraZeroWidthNoCaps (0x240) gets one,
  // while NetworkWithoutSize (0x-5) and CameraNegativeHeightNoCaps do not.
  EXPECT_EQ(g_slots.frame_queue != nullptr, c.width >= 0 && c.height >= 0) << "a negative size is refused";

  // Taken from the expected chain rather than from the port, because CameraByNameWinsOverPort has
  // a port and still builds the camera chain.
  const bool network = c.chain.starts_with("udp-source");
  EXPECT_EQ(g_slots.rtp_input, network);
  EXPECT_EQ(g_slots.depay != nullptr, network);
  if (network) {
    gint bound = 0;
    g_object_get(g_slots.source, "port", &bound, nullptr);
    EXPECT_EQ(bound, port);
    // Starts at TRUE so the expectation passes only if the decoder really reports FALSE.
    gboolean damaged_pictures_out = TRUE;
    g_object_get(g_slots.decoder, "output-corrupt", &damaged_pictures_out, nullptr);
    EXPECT_FALSE(damaged_pictures_out) << "only whole pictures go on";
  } else {
    gint index = -1;
    gchar* name = nullptr;
    g_object_get(g_slots.source, "device-index", &index, "device-name", &name, nullptr);
    // When a name is given, the index is expected to stay at the property's default, read from its
    // param spec so that no number is hard-coded here.
    GParamSpec* index_param = g_object_class_find_property(G_OBJECT_GET_CLASS(g_slots.source), "device-index");
    EXPECT_EQ(index, c.device_name ? G_PARAM_SPEC_INT(index_param)->default_value : c.device_index);
    EXPECT_STREQ(name, c.device_name);
    g_free(name);
  }

  // The app sink must keep at most 3 buffers, emit signals, and have OnNewSample connected to
  // new-sample; the handler lookup returns a non-zero id only when that handler is connected.
  guint max_buffers = 0;
  gboolean emit = FALSE;
  g_object_get(g_slots.sink, "max-buffers", &max_buffers, "emit-signals", &emit, nullptr);
  EXPECT_EQ(max_buffers, 3u);
  EXPECT_TRUE(emit);
  const guint new_sample = g_signal_lookup("new-sample", G_OBJECT_TYPE(g_slots.sink));
  EXPECT_NE(g_signal_handler_find(g_slots.sink, GSignalMatchType(G_SIGNAL_MATCH_ID | G_SIGNAL_MATCH_FUNC), new_sample,
                                  0, nullptr, reinterpret_cast<gpointer>(OnNewSample), nullptr),
            0u);

  // Every element goes with the pipeline.
  gpointer source = g_slots.source, sink = g_slots.sink, converter = g_slots.converter;
  // GObject clears each weak pointer to null when its object is finalized, so nulls after the end
  // prove the last reference was dropped.
  gpointer pipeline = g_slots.pipeline;
  g_object_add_weak_pointer(G_OBJECT(source), &source);
  g_object_add_weak_pointer(G_OBJECT(sink), &sink);
  g_object_add_weak_pointer(G_OBJECT(converter), &converter);
  g_object_add_weak_pointer(G_OBJECT(pipeline), &pipeline);

  // A real teardown prints exactly one line; ends that have nothing to delete print nothing (see
  // the later tests).
  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Deleting pipeline\n");
  ExpectOutputSlotsEmpty();
  EXPECT_EQ(g_slots.frame_queue, nullptr);
  EXPECT_EQ(g_slots.bus_watch_id, 0u);
  EXPECT_EQ(source, nullptr);
  EXPECT_EQ(sink, nullptr);
  EXPECT_EQ(converter, nullptr);
  EXPECT_EQ(pipeline, nullptr);
  strova_release();
}

// Each instance is named after its case, for example
// Chains/OutputShape.RunningPipelineHasTheChainAndTearsDownCompletely/CameraJpegSized.
INSTANTIATE_TEST_SUITE_P(Chains, OutputShape, ::testing::ValuesIn(kShapes),
                         [](const auto& info) { return std::string(info.param.name); });

// A required factory taken out of the registry.
struct MissingCase {
  const char* factory;
  bool network;
};

void PrintTo(const MissingCase& c, std::ostream* os) { *os << c.factory; }

class MissingElement : public ::testing::TestWithParam<MissingCase> {};

// The start fails with 0 and one stderr line, and every pipeline slot is empty; rtp_input still
// shows the chosen chain, and the queue made before the failure stays in state 1 until
// strova_endoutput moves it to state 3.
TEST_P(MissingElement, FailsCleanlyAndLeavesTheQueueOpenUntilTheEnd) {
  const MissingCase& c = GetParam();
  testcamera::Register();
  ASSERT_EQ(strova_init(1), 1);
  // After strova_init, which would otherwise bring its own camera stand-in.
  const auto removed = RemoveFactory(c.factory);
  ASSERT_TRUE(removed->ok());

  testing::internal::CaptureStderr();
  const int port = c.network ? FreeUdpPort() : 0;
  EXPECT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", 320, 240, 30, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "One element could not be created. Exiting.\n");
  ExpectOutputSlotsEmpty();
  EXPECT_EQ(g_slots.bus_watch_id, 0u);
  EXPECT_EQ(g_slots.rtp_input, c.network);

  ASSERT_NE(g_slots.frame_queue, nullptr);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  // State values seen across these tests: 1 right after the queue is made, 2 once frames have been
  // written, 3 after the end.
  EXPECT_EQ(reader.Header().state, 1u);
  EXPECT_EQ(reader.Header().width, 320u);

  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  // Nothing is printed because there was no pipeline to delete.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_slots.frame_queue, nullptr);
  EXPECT_EQ(reader.Header().state, 3u);
  strova_release();
}

// appsink is listed for both chains to check that the shared tail fails on the camera path too;
// jpegdec is left out because it is optional (next test).
INSTANTIATE_TEST_SUITE_P(
    Factories, MissingElement,
    ::testing::Values(MissingCase{"videoconvert", true}, MissingCase{"videoscale", true}, MissingCase{"tee", true},
                      MissingCase{"queue", true}, MissingCase{"appsink", true}, MissingCase{"udpsrc", true},
                      MissingCase{"rtpjitterbuffer", true}, MissingCase{"rtph264depay", true},
                      MissingCase{"avdec_h264", true}, MissingCase{"mfvideosrc", false}, MissingCase{"appsink", false}),
    [](const auto& info) { return std::string(info.param.network ? "Network_" : "Camera_") + info.param.factory; });

// Here the factory is removed before strova_init. The start still succeeds, without a decoder, and
// with the raw camera's element list.
TEST(OutputStart, MissingJpegDecoderIsNotRequired) {
  testcamera::Register();
  const auto removed = RemoveFactory("jpegdec");
  ASSERT_EQ(strova_init(1), 1);
  EXPECT_EQ(strova_startoutput(1, nullptr, 0, "image/jpeg", 320, 240, 30, 1), 1);
  EXPECT_EQ(g_slots.decoder, nullptr);
  EXPECT_EQ(ElementsInAddOrder(g_slots.pipeline), kCameraElements);
  // JPEG cannot go into the converter: that link fails, the rest stands.
  EXPECT_EQ(ChainFrom(g_slots.source), "webcam-source");
  EXPECT_EQ(ChainFrom(g_slots.converter), "converter" + kSessionTee);
  EXPECT_EQ(strova_endoutput(), 1);
  ExpectOutputSlotsEmpty();
  strova_release();
}

// Without strova_init, starting fails and makes no queue, while ending still reports 1 and leaves
// every slot empty.
TEST(OutputStart, BeforeInitDoesNothing) {
  EXPECT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", 320, 240, 30, 1), 0);
  EXPECT_EQ(g_slots.frame_queue, nullptr);
  EXPECT_FALSE(FrameQueueReader().Open());
  EXPECT_EQ(strova_endoutput(), 1);
  ExpectOutputSlotsEmpty();
}

// udpsrc would listen on its default port 5004 instead; 0 still means the camera.
TEST(OutputStart, RefusesAPortItCannotListenOn) {
  ASSERT_EQ(strova_init(1), 1);
  // 65536 is one past the highest UDP port; INT32_MIN covers the lowest int. Each is refused
  // silently, before any element or the queue is made.
  for (int port : {-1, 65536, 70000, INT32_MIN}) {
    SCOPED_TRACE(port);
    testing::internal::CaptureStderr();
    EXPECT_EQ(strova_startoutput(0, nullptr, port, "video/x-raw", 320, 240, 30, 1), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ExpectOutputSlotsEmpty();
    EXPECT_EQ(g_slots.frame_queue, nullptr) << "nothing is made, not even the queue";
    EXPECT_FALSE(FrameQueueReader().Open());
    EXPECT_EQ(strova_endoutput(), 1);
  }
  // The camera is registered only after the loop, so none of the refusals above depends on it;
  // port 0 then builds the camera chain.
  testcamera::Register();
  EXPECT_EQ(strova_startoutput(0, nullptr, 0, "video/x-raw", 320, 240, 30, 1), 1);
  EXPECT_FALSE(g_slots.rtp_input);
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

// A UDP socket of another program, bound to a free port of 127.0.0.1, or of
// every address when it allows address reuse (as a program sharing the port
// would bind); its port is port().
class PortHolder {
 public:
  explicit PortHolder(bool reuse) : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    const int one = 1;
    if (reuse) setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    port_ = testsupport::BindToFreeLoopbackPort(fd_);
    // With reuse, the loopback bind only finds a free port; the socket is then replaced by one
    // bound to that port on every address, and port() becomes 0 if that second bind fails.
    if (reuse && port_) {
      close(fd_);
      fd_ = socket(AF_INET, SOCK_DGRAM, 0);
      setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
      // Zero-initialised, so sin_addr is INADDR_ANY.
      sockaddr_in any{};
      any.sin_family = AF_INET;
      any.sin_port = htons(uint16_t(port_));
      if (bind(fd_, reinterpret_cast<sockaddr*>(&any), sizeof any) != 0) port_ = 0;
    }
  }
  ~PortHolder() { close(fd_); }
  PortHolder(const PortHolder&) = delete;
  PortHolder& operator=(const PortHolder&) = delete;
  int port() const { return port_; }

 private:
  int fd_;
  int port_ = 0;
};

// Without address reuse, udpsrc cannot take the port: the start fails, names the port on stderr,
// and, unlike a missing element, leaves no frame queue.
TEST(OutputStart, PortHeldWithoutAddressReuseFailsAndSaysSo) {
  ASSERT_EQ(strova_init(1), 1);
  const PortHolder holder(false);
  ASSERT_NE(holder.port(), 0);
  testing::internal::CaptureStderr();
  EXPECT_EQ(strova_startoutput(0, nullptr, holder.port(), "video/x-raw", 320, 240, 30, 1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "video port " + std::to_string(holder.port()) + " is in use by another program\n");
  ExpectOutputSlotsEmpty();
  EXPECT_EQ(g_slots.bus_watch_id, 0u);
  EXPECT_EQ(g_slots.frame_queue, nullptr);
  EXPECT_FALSE(FrameQueueReader().Open()) << "no frame queue is left behind";
  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  strova_release();
}

// With SO_REUSEADDR on both sides, the pipeline shares the port and still receives the stream; it
// passes once read_index reaches 10 within 10 seconds.
TEST(OutputStart, PortSharedWithAddressReuseStillCarriesTheStream) {
  ASSERT_EQ(strova_init(1), 1);
  const PortHolder holder(true);
  ASSERT_NE(holder.port(), 0);
  ASSERT_EQ(strova_startoutput(0, nullptr, holder.port(), "video/x-raw", 320, 240, 30, 1), 1);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  {
    const RtpSender sender(holder.port(), 320, 240);
    ASSERT_TRUE(sender.ok());
    EXPECT_TRUE(WaitFor([&] { return reader.Header().read_index >= 10; }, std::chrono::seconds(10)));
  }
  EXPECT_EQ(strova_endoutput(), 1);
  strova_release();
}

// A second start while output runs returns 0 and changes nothing; the queue keeps its 320 width
// rather than the 640 asked for.
TEST(OutputStart, WhileRunningLeavesThePipelineUntouched) {
  testcamera::Register();
  ASSERT_EQ(strova_init(1), 1);
  ASSERT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", 320, 240, 30, 1), 1);
  // A copy of all the slots, to compare against after the refused start.
  const EngineSlots before = g_slots;
  EXPECT_EQ(strova_startoutput(0, nullptr, 0, "video/x-raw", 640, 480, 30, 1), 0);
  EXPECT_EQ(g_slots.pipeline, before.pipeline);
  EXPECT_EQ(g_slots.source, before.source);
  EXPECT_EQ(g_slots.depay, before.depay);
  EXPECT_EQ(g_slots.converter, before.converter);
  EXPECT_EQ(g_slots.sink, before.sink);
  EXPECT_EQ(g_slots.frame_queue, before.frame_queue);
  EXPECT_EQ(g_slots.bus_watch_id, before.bus_watch_id);
  EXPECT_TRUE(g_slots.rtp_input);
  EXPECT_EQ(g_slots.kind, PipelineKind::Output);
  FrameQueueReader reader;
  ASSERT_TRUE(reader.Open());
  EXPECT_EQ(reader.Header().width, 320u);
  EXPECT_EQ(strova_endoutput(), 1);
  ExpectOutputSlotsEmpty();
  strova_release();
}

// The network start fails for want of avdec_h264 and leaves its queue in state 1. The next
// successful start closes that queue (state 3) and makes a new one, which reaches 2 once frames
// flow and 3 at the end.
TEST(OutputStart, ClosesAQueueLeftByAFailedStart) {
  testcamera::Register();
  const auto removed = RemoveFactory("avdec_h264");
  ASSERT_EQ(strova_init(1), 1);
  EXPECT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", 320, 240, 30, 1), 0);
  FrameQueueReader earlier;
  ASSERT_TRUE(earlier.Open());
  EXPECT_EQ(earlier.Header().state, 1u);

  // The camera chain needs no H.264 decoder.
  ASSERT_EQ(strova_startoutput(0, nullptr, 0, "video/x-raw", 320, 240, 30, 1), 1);
  EXPECT_EQ(earlier.Header().state, 3u);
  ASSERT_NE(g_slots.frame_queue, nullptr);
  FrameQueueReader current;
  ASSERT_TRUE(current.Open());
  EXPECT_TRUE(WaitFor([&] { return current.Header().read_index > 0; }, std::chrono::seconds(5)));
  EXPECT_EQ(current.Header().state, 2u);
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(current.Header().state, 3u);
  strova_release();
}

// With a preview pipeline in the slots, output start is refused, strova_playon reports 1 yet adds
// no play sink, and strova_endoutput returns 1 silently and leaves the pipeline; the test then
// ends it through conventions.
TEST(OutputEnd, LeavesAPipelineOfAnotherKindAlone) {
  ASSERT_EQ(strova_init(1), 1);
  ASSERT_NE(conventions::MakePipeline("kxpcbox", PipelineKind::CameraPreview), nullptr);
  conventions::AddBusWatch();
  GstElement* other = g_slots.pipeline;

  EXPECT_EQ(strova_startoutput(0, nullptr, FreeUdpPort(), "video/x-raw", 320, 240, 30, 1), 0);
  EXPECT_EQ(g_slots.frame_queue, nullptr);
  EXPECT_FALSE(FrameQueueReader().Open());
  EXPECT_EQ(strova_playon(0x1234), 1);
  EXPECT_EQ(g_slots.play_sink, nullptr);

  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(g_slots.pipeline, other);
  EXPECT_EQ(g_slots.kind, PipelineKind::CameraPreview);

  ASSERT_TRUE(conventions::BeginEnd(PipelineKind::CameraPreview));
  conventions::FinishEnd();
  strova_release();
}

// After a complete end, a second strova_endoutput still returns 1, prints nothing and leaves every
// slot empty.
TEST(OutputEnd, SecondEndOnlyQuitsTheLoop) {
  testcamera::Register();
  ASSERT_EQ(strova_init(1), 1);
  // A null media type with port 0 still builds the camera chain (see CameraNullMediaType).
  ASSERT_EQ(strova_startoutput(0, nullptr, 0, nullptr, 320, 240, 30, 1), 1);
  EXPECT_EQ(strova_endoutput(), 1);
  testing::internal::CaptureStdout();
  EXPECT_EQ(strova_endoutput(), 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ExpectOutputSlotsEmpty();
  strova_release();
}

}  // namespace
