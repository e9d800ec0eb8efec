// The demo device program run as a child process on free loopback ports:
// announcements, login replies for every option, the RTP/H.264 stream and
// its end, and a clean exit.
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include "tests/device/device_process.h"

namespace device_test {
namespace {

// The PIN passed to every device started through Start, and the one the right-PIN logins send.
constexpr char kPin[] = "4711";
// Time allowed for the device's first log lines, such as listening and streaming started.
constexpr milliseconds kStartTimeout(10000);

using device::Fd;

// Each test gets its own loopback UDP sockets for announcements and video. Their ports go to the
// device through PortArgs, so tests do not collide on fixed ports.
class DeviceProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    announce_ = BindLoopbackUdp(announce_port_);
    video_ = BindLoopbackUdp(video_port_);
    ASSERT_TRUE(announce_.Valid() && video_.Valid());
  }

  // Runs the device with `args` and learns its control port.
  void Launch(const std::vector<std::string>& args) {
    // Replaces any device process this fixture started before.
    device_.emplace(args);
    ASSERT_TRUE(device_->Started());
    const auto listening = device_->WaitForLine("listening on 127.0.0.1:", kStartTimeout);
    ASSERT_TRUE(listening);
    control_port_ = static_cast<uint16_t>(std::stoi(listening->substr(listening->rfind(':') + 1)));
  }

  // Free ports: any control port, announcements to this test's socket, video to `video_port`.
  std::vector<std::string> PortArgs(uint16_t video_port) const {
    // Control port "0" lets the device pick a free port. Launch then reads that port from the log.
    return {"--control-port",          "0", "--announce-port", std::to_string(announce_port_), "--video-port",
            std::to_string(video_port)};
  }

  // The device with PIN kPin, size 320x240 and quick replies, plus `extra`.
  void Start(const std::vector<std::string>& extra) {
    std::vector<std::string> args = PortArgs(video_port_);
    args.insert(args.end(), {"--pin", kPin, "--size", "320x240", "--reply-interval", "300"});
    args.insert(args.end(), extra.begin(), extra.end());
    Launch(args);
  }

  // Connects and sends the login line as the client does.
  Fd Login(const std::string& pin) {
    // The name field is fixed. Only the PIN after pass= varies, and the line ends in CR LF.
    Fd connection = ConnectLoopback(control_port_);
    EXPECT_TRUE(connection.Valid());
    EXPECT_TRUE(device::SendAll(connection.Get(), "name=KXD-123&pass=" + pin + "\r\n"));
    return connection;
  }

  // Throws away video sent so far, then tells whether any arrives within `window`.
  bool VideoArrives(milliseconds window) {
    // Zero-timeout reads drain the datagrams already queued, so only video sent after this call
    // can make the result true.
    while (ReceiveDatagram(video_.Get(), milliseconds(0))) {
    }
    return ReceiveDatagram(video_.Get(), window).has_value();
  }

  // The three ports the device uses. control_port_ is valid only after Launch.
  uint16_t announce_port_ = 0, video_port_ = 0, control_port_ = 0;
  Fd announce_, video_;
  std::optional<DeviceProcess> device_;
};

// --version answers with the project's version and plays nothing; --help names it.
TEST(DeviceProgramCommandLine, AnswersVersionAndHelp) {
  // Starts at -1 so an exit code the call did not set cannot pass as 0.
  int exit_code = -1;
  EXPECT_EQ(testsupport::CommandOutput(VANTREL_BIN_DIR "vantrel-device --version", exit_code),
            "vantrel-device " VANTREL_VERSION "\n");
  EXPECT_EQ(exit_code, 0);
  EXPECT_NE(testsupport::CommandOutput(VANTREL_BIN_DIR "vantrel-device --help", exit_code).find("--version"),
            std::string::npos);
  EXPECT_EQ(exit_code, 0);
}

TEST_F(DeviceProgram, AnnouncesItsNameToLoopbackEverySecond) {
  // The name holds two UTF-8 bytes, which must reach the announcement unchanged.
  ASSERT_NO_FATAL_FAILURE(Start({"--name", "Kamera \xC3\xBC"}));
  const auto first = ReceiveDatagram(announce_.Get(), milliseconds(3000));
  ASSERT_TRUE(first);
  // An announcement is the name followed by the device's address in parentheses.
  EXPECT_EQ(first->payload, "Kamera \xC3\xBC (127.0.0.1)");
  EXPECT_EQ(first->sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  const auto second = ReceiveDatagram(announce_.Get(), milliseconds(3000));
  ASSERT_TRUE(second);
  EXPECT_EQ(second->payload, first->payload);
  // The gap in microseconds between the two arrival times; the check allows 1 s ± 0.3 s, that is
  // 0.7 to 1.3 s.
  const auto gap_us =
      (second->arrived.tv_sec - first->arrived.tv_sec) * 1000000 + (second->arrived.tv_usec - first->arrived.tv_usec);
  EXPECT_NEAR(gap_us, 1000000, 300000);
  // Exit sends the signal and returns the exit code once the process ends within the time.
  EXPECT_EQ(device_->Exit(SIGTERM, milliseconds(5000)), 0);
}

TEST_F(DeviceProgram, PrintsARandomPinThatLogsIn) {
  // Without --pin the device chooses a PIN and prints it. --once ends it after its first
  // connection.
  std::vector<std::string> args = PortArgs(video_port_);
  args.push_back("--once");
  ASSERT_NO_FATAL_FAILURE(Launch(args));
  // With a zero wait the PIN line must already be among the lines read while waiting for the
  // listening line.
  const auto pin_line = device_->WaitForLine("PIN ", milliseconds(0));
  ASSERT_TRUE(pin_line);
  // Drops the four characters "PIN ".
  const std::string pin = pin_line->substr(4);
  ASSERT_EQ(pin.size(), 4u);
  EXPECT_EQ(pin.find_first_not_of("0123456789"), std::string::npos);
  Fd connection = Login(pin);
  // No --size was given, so the reply carries 1280x720.
  EXPECT_EQ(ReceiveFor(connection.Get(), milliseconds(1500)).bytes, "OK=1280x720\n");
  connection.Reset();
  // Signal 0 is passed, and with --once the device must end by itself once the connection closes.
  EXPECT_EQ(device_->Exit(0, milliseconds(5000)), 0);  // --once: ends with the connection
  EXPECT_TRUE(device_->WaitForLine("stopped", milliseconds(0)));
}

// One login case. device_closes tells whether the device hangs up within the receive window.
struct ReplyCase {
  const char* label;
  std::vector<std::string> options;
  std::string pin;
  std::string expected;  // every byte the device sends within the window
  bool device_closes;
};

// Makes gtest print the label instead of the struct's bytes.
void PrintTo(const ReplyCase& c, std::ostream* out) { *out << c.label; }

class DeviceReplies : public DeviceProgram, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(DeviceReplies, AnswerTheLoginLine) {
  const ReplyCase& c = GetParam();
  ASSERT_NO_FATAL_FAILURE(Start(c.options));
  Fd connection = Login(c.pin);
  // Collects every byte for 1.5 s and whether the device closed its side.
  const Received received = ReceiveFor(connection.Get(), milliseconds(1500));
  EXPECT_EQ(received.bytes, c.expected);
  EXPECT_EQ(received.closed, c.device_closes);
  EXPECT_EQ(device_->Exit(SIGTERM, milliseconds(5000)), 0);
}

// Wrong PINs, including a correct PIN with an extra digit, get DENIED and a hang-up. --refuse-text
// replaces DENIED. --reply strings hold a backslash and a letter, which the device sends as CR or
// LF. Several --reply options are sent in their order. Test names come from the labels.
INSTANTIATE_TEST_SUITE_P(
    Options, DeviceReplies,
    ::testing::Values(ReplyCase{"RightPin", {}, kPin, "OK=320x240\n", false},
                      ReplyCase{"WrongPin", {}, "4712", "DENIED\n", true},
                      ReplyCase{"PinWithExtraDigit", {}, "47110", "DENIED\n", true},
                      ReplyCase{
                          "RefuseText", {"--refuse-text", "Wrong PIN, go away"}, "0000", "Wrong PIN, go away\n", true},
                      ReplyCase{"SecondOk", {"--second-ok"}, kPin, "OK=320x240\nOK=320x240\n", false},
                      ReplyCase{"Silent", {"--silent"}, kPin, "", false},
                      ReplyCase{"CloseAbruptly", {"--close-abruptly"}, kPin, "", true},
                      ReplyCase{"RawEmptyOk", {"--reply", "OK=\\n"}, kPin, "OK=\n", false},
                      ReplyCase{"RawCapitalXCrLf", {"--reply", "OK=1280X720\\r\\n"}, kPin, "OK=1280X720\r\n", false},
                      ReplyCase{"RawLowerCase", {"--reply", "ok=1280x720\\n"}, kPin, "ok=1280x720\n", false},
                      ReplyCase{"RawSequence",
                                {"--reply", "\\n", "--reply", "  \\r\\n", "--reply", "OK=640x480 \\n"},
                                kPin,
                                "\n  \r\nOK=640x480 \n",
                                false}),
    [](const ::testing::TestParamInfo<ReplyCase>& info) { return std::string(info.param.label); });

// A line that is not a login at all is refused like a wrong PIN.
TEST_F(DeviceProgram, MalformedLoginLineIsRefused) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Fd connection = ConnectLoopback(control_port_);
  ASSERT_TRUE(device::SendAll(connection.Get(), "hello\r\n"));
  const Received received = ReceiveFor(connection.Get(), milliseconds(1500));
  EXPECT_EQ(received.bytes, "DENIED\n");
  EXPECT_TRUE(received.closed);
}

// A refused login starts no stream within 1 s, and the device still serves a second connection
// afterwards.
TEST_F(DeviceProgram, RefusedLoginSendsNoVideoAndANewConnectionIsServed) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Fd refused = Login("1111");
  EXPECT_EQ(ReceiveFor(refused.Get(), milliseconds(1500)).bytes, "DENIED\n");
  EXPECT_FALSE(VideoArrives(milliseconds(1000)));
  refused.Reset();
  Fd accepted = Login(kPin);
  EXPECT_EQ(ReceiveFor(accepted.Get(), milliseconds(1000)).bytes, "OK=320x240\n");
  EXPECT_TRUE(VideoArrives(milliseconds(5000)));
}

// The RTP header: version 2 and payload type 96 (the marker bit aside).
bool IsRtpPayload96(const std::string& packet) {
  // The size must exceed the fixed 12-byte header. The version is the top two bits of byte 0, so
  // 0x80 gives 2. The mask clears the marker bit, so 0xE0 and 0x60 both give 96.
  return packet.size() > 12 && (static_cast<unsigned char>(packet[0]) >> 6) == 2 &&
         (static_cast<unsigned char>(packet[1]) & 0x7F) == 96;
}

// Waits for the start log line before reading, so the 20 packets must all be video from loopback.
// After the connection closes, the stop lines must come in order and no video may follow within
// 1.5 s.
TEST_F(DeviceProgram, StreamsWhileLoggedInAndStopsWhenTheConnectionCloses) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Fd connection = Login(kPin);
  ASSERT_TRUE(device_->WaitForLine("streaming started: 320x240 to 127.0.0.1:", kStartTimeout));
  for (int i = 0; i < 20; ++i) {
    const auto packet = ReceiveDatagram(video_.Get(), milliseconds(5000));
    ASSERT_TRUE(packet);
    EXPECT_TRUE(IsRtpPayload96(packet->payload));
    EXPECT_EQ(packet->sender.sin_addr.s_addr, htonl(INADDR_LOOPBACK));
  }
  connection.Reset();
  EXPECT_TRUE(device_->WaitForLine("streaming stopped", milliseconds(5000)));
  EXPECT_TRUE(device_->WaitForLine("connection ended", milliseconds(1000)));
  EXPECT_FALSE(VideoArrives(milliseconds(1500)));
  EXPECT_EQ(device_->Exit(SIGTERM, milliseconds(5000)), 0);
}

// Decoded frames from the device's stream: udpsrc on a free port ! depay ! decode ! appsink.
class VideoReceiver {
 public:
  // With port=0 the source takes any free port. The port is read after the state change, once the
  // source has bound its socket. sync=false hands frames out without waiting for the clock, and at
  // most 30 frames are queued.
  VideoReceiver() {
    gst_init(nullptr, nullptr);
    pipeline_ = gst_parse_launch(
        "udpsrc name=source address=127.0.0.1 port=0 caps=application/x-rtp,media=video,"
        "encoding-name=H264,payload=96,clock-rate=90000 ! rtph264depay ! avdec_h264 ! videoconvert"
        " ! video/x-raw,format=I420 ! appsink name=frames sync=false max-buffers=30",
        nullptr);
    // If parsing fails, Port() stays 0, which the test asserts against before using the receiver.
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_PLAYING);
    GstElement* source = gst_bin_get_by_name(GST_BIN(pipeline_), "source");
    gint port = 0;
    g_object_get(source, "port", &port, nullptr);
    gst_object_unref(source);
    port_ = static_cast<uint16_t>(port);
  }
  ~VideoReceiver() {
    if (!pipeline_) return;
    gst_element_set_state(pipeline_, GST_STATE_NULL);
    gst_object_unref(pipeline_);
  }
  uint16_t Port() const { return port_; }

  // The next decoded frame, or nullptr after the time; the caller unrefs it.
  GstSample* NextFrame(milliseconds timeout) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline_), "frames");
    GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), timeout.count() * GST_MSECOND);
    gst_object_unref(sink);
    return sample;
  }

 private:
  GstElement* pipeline_ = nullptr;
  uint16_t port_ = 0;
};

// A decoded frame's size and its raw I420 bytes.
struct Frame {
  int width = 0, height = 0;
  std::string pixels;
};

// Takes ownership of the sample and releases it. If the buffer cannot be mapped, pixels stays
// empty.
Frame TakeFrame(GstSample* sample) {
  Frame frame;
  GstStructure* caps = gst_caps_get_structure(gst_sample_get_caps(sample), 0);
  gst_structure_get_int(caps, "width", &frame.width);
  gst_structure_get_int(caps, "height", &frame.height);
  GstMapInfo map;
  if (gst_buffer_map(gst_sample_get_buffer(sample), &map, GST_MAP_READ)) {
    frame.pixels.assign(reinterpret_cast<const char*>(map.data), map.size);
    gst_buffer_unmap(gst_sample_get_buffer(sample), &map);
  }
  gst_sample_unref(sample);
  return frame;
}

// The receiver is created first so its port can be given as the device's video port.
TEST_F(DeviceProgram, StreamDecodesToMovingFramesOfTheAnnouncedSize) {
  VideoReceiver receiver;
  ASSERT_NE(receiver.Port(), 0);
  std::vector<std::string> args = PortArgs(receiver.Port());
  args.insert(args.end(), {"--pin", kPin, "--size", "640x360"});
  ASSERT_NO_FATAL_FAILURE(Launch(args));
  Fd connection = Login(kPin);
  EXPECT_EQ(ReceiveFor(connection.Get(), milliseconds(1000)).bytes, "OK=640x360\n");

  GstSample* first_sample = receiver.NextFrame(milliseconds(10000));
  ASSERT_NE(first_sample, nullptr);
  const Frame first = TakeFrame(first_sample);
  EXPECT_EQ(first.width, 640);
  EXPECT_EQ(first.height, 360);
  // I420 holds a full-size luma plane plus two quarter-size chroma planes: 640 × 360 × 3 / 2 =
  // 345,600 bytes.
  EXPECT_EQ(first.pixels.size(), 640u * 360u * 3u / 2u);
  // Five frames are skipped so the later frame is far enough along for the moving pattern to
  // differ from the first.
  for (int i = 0; i < 5; ++i) {
    GstSample* skipped = receiver.NextFrame(milliseconds(5000));
    ASSERT_NE(skipped, nullptr);
    gst_sample_unref(skipped);
  }
  GstSample* later_sample = receiver.NextFrame(milliseconds(5000));
  ASSERT_NE(later_sample, nullptr);
  const Frame later = TakeFrame(later_sample);
  EXPECT_EQ(later.width, 640);
  EXPECT_EQ(later.height, 360);
  EXPECT_NE(later.pixels, first.pixels);  // the pattern moves
  EXPECT_EQ(device_->Exit(SIGTERM, milliseconds(5000)), 0);
}

// The parameter is the signal sent to stop the device.
class DeviceStopSignal : public DeviceProgram, public ::testing::WithParamInterface<int> {};

TEST_P(DeviceStopSignal, EndsCleanlyWhileStreaming) {
  ASSERT_NO_FATAL_FAILURE(Start({}));
  Fd connection = Login(kPin);
  ASSERT_TRUE(device_->WaitForLine("streaming started", kStartTimeout));
  // The log lines are checked only after the exit, with no wait, in the order the device prints
  // them.
  EXPECT_EQ(device_->Exit(GetParam(), milliseconds(5000)), 0);
  EXPECT_TRUE(device_->WaitForLine("stop requested", milliseconds(0)));
  EXPECT_TRUE(device_->WaitForLine("streaming stopped", milliseconds(0)));
  EXPECT_TRUE(device_->WaitForLine("stopped", milliseconds(0)));
  // The device must have closed the client's connection on its way out.
  EXPECT_TRUE(ReceiveFor(connection.Get(), milliseconds(1000)).closed);
}

INSTANTIATE_TEST_SUITE_P(Signals, DeviceStopSignal, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param == SIGINT ? "SIGINT" : "SIGTERM");
                         });

// With a lifetime of 1, the device must end by itself within the 5 s the test waits.
TEST_F(DeviceProgram, EndsWhenItsLifetimeIsOver) {
  ASSERT_NO_FATAL_FAILURE(Start({"--lifetime", "1"}));
  EXPECT_EQ(device_->Exit(0, milliseconds(5000)), 0);
  EXPECT_TRUE(device_->WaitForLine("lifetime over", milliseconds(0)));
}

// Started directly, without Launch, because an invalid command line never prints a listening line.
// A two-digit PIN must end the device with status 2.
TEST_F(DeviceProgram, InvalidCommandLineEndsWithStatus2) {
  DeviceProcess invalid({"--pin", "12"});
  EXPECT_EQ(invalid.Exit(0, milliseconds(5000)), 2);
}

}  // namespace
}  // namespace device_test
