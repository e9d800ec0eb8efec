// The control session in the window, against a scripted device on loopback,
// with the engine's calls observed through the fake engine: login bytes,
// accepted replies and the preview switching, refusals, invalid replies,
// disconnect, close, lost connection and failed connects.
#include "client/video_port.h"
#include "platform/udp_socket.h"
#include "tests/control/session_fixture.h"

namespace sessiontest {
namespace {

// After a settle, this asks for one byte more than the login line over 200 ms, so any further byte
// the window sent would show in the comparison.
TEST_F(SessionWindowTest, TheLoginLineIsAllThatIsSent) {
  LogIn();
  EXPECT_TRUE(MainPanelInFront());
  // While a session is open, Maximize is usable and Connect is not.
  EXPECT_TRUE(form->MaximizeImg->isEnabled());
  EXPECT_FALSE(form->ConnectBtn->isEnabled());
  Settle(300);
  EXPECT_EQ(server.Received(ExpectedLogin().size() + 1, 200), ExpectedLogin());
  EXPECT_TRUE(EngineCalls().empty());
}

class AcceptedReply : public SessionWindowTest, public testing::WithParamInterface<std::pair<std::string, QSize>> {};

TEST_P(AcceptedReply, StartsTheOutputAndAttachesThePreview) {
  LogIn();
  ASSERT_TRUE(server.Send(GetParam().first));
  ASSERT_TRUE(WaitForCalls(2));
  // An accepted size starts the output at that size, then attaches the preview to DisplayPanel's
  // native window.
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(GetParam().second.width(), GetParam().second.height()), PlayOn()}));
  EXPECT_TRUE(MainPanelInFront());
  EXPECT_TRUE(form->IdThreadComponent1.Active());
}

// CRLF and a capital X are accepted; an empty size after OK= starts the output at 1920x1080.
INSTANTIATE_TEST_SUITE_P(Table, AcceptedReply,
                         testing::Values(std::pair{std::string("OK=1280x720\n"), QSize(1280, 720)},
                                         std::pair{std::string("OK=1280x720\r\n"), QSize(1280, 720)},
                                         std::pair{std::string("OK=1280X720\n"), QSize(1280, 720)},
                                         std::pair{std::string("OK=\n"), QSize(1920, 1080)}));

class RefusedReply : public SessionWindowTest,
                     public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(RefusedReply, DisconnectsResetsTheWindowAndSaysTheDevicesWords) {
  LogIn();
  ASSERT_TRUE(server.Send(GetParam().first));
  ASSERT_TRUE(ReaderEnded());  // the disconnect runs on this (the GUI) thread
  EXPECT_TRUE(server.PeerClosed());
  ExpectLoginState();
  EXPECT_TRUE(EngineCalls().empty());
  // The device's line is quoted as the reason, after the cleaning that the table shows.
  EXPECT_EQ(StatusText(), "127.0.0.1 refused the PIN: \u201c" + GetParam().second + "\u201d");
  EXPECT_EQ(form->StatusLabel->palette().color(QPalette::WindowText), vantrel::kFailureRed);
}

// Lower-case ok and a leading blank are refusals; the quoted text drops the leading blank, turns
// ESC and tab into spaces, and cuts 300 characters to 39 plus an ellipsis.
INSTANTIATE_TEST_SUITE_P(Table, RefusedReply,
                         testing::Values(std::pair{std::string("ok=1280x720\n"), std::string("ok=1280x720")},
                                         std::pair{std::string(" OK=1280x720\n"), std::string("OK=1280x720")},
                                         std::pair{std::string("wrong pin\n"), std::string("wrong pin")},
                                         // Control characters, and a text longer than the line holds.
                                         std::pair{std::string("DENIED\x1b[2J\tnow\n"), std::string("DENIED [2J now")},
                                         std::pair{std::string(300, 'x') + "\n", std::string(39, 'x') + "\u2026"}));

TEST_F(SessionWindowTest, ATrailingBlankEndsTheSessionSayingTheSizeIsUnusable) {
  LogIn();
  // The first line, with its trailing blank, already ends the session, so the valid second line
  // never reaches the engine; the message shows the size without the blank.
  ASSERT_TRUE(server.Send("OK=1280x720 \nOK=1280x720\n"));
  ASSERT_TRUE(ReaderEnded());
  EXPECT_TRUE(server.PeerClosed());
  ExpectLoginState();
  EXPECT_TRUE(EngineCalls().empty());
  EXPECT_EQ(StatusText(), "127.0.0.1 sent a video size the camera cannot use (1280x720)");
}

TEST_F(SessionWindowTest, BlankLinesAndSilencesAreIgnored) {
  LogIn();
  // Blank lines, CRLF alone and whitespace-only lines, with 1.2 s of silence between them, leave
  // the session waiting for a real reply.
  ASSERT_TRUE(server.Send("\n  \n\r\n"));
  Settle(1200);
  ASSERT_TRUE(server.Send(" \t \nOK=640x480\n"));
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(640, 480), PlayOn()}));
}

TEST_F(SessionWindowTest, EveryFurtherAcceptedReplySwitchesThePreview) {
  LogIn();
  // Two accepted replies at different sizes: the output starts once, at the first size, and the
  // second reply only detaches the preview.
  ASSERT_TRUE(server.Send("OK=1280x720\nOK=640x480\n"));
  ASSERT_TRUE(WaitForCalls(3));
  // Settling shows that no further call follows the one waited for.
  Settle(100);
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), "strova_playoff"}));
  ASSERT_TRUE(server.Send("OK=\n"));
  ASSERT_TRUE(WaitForCalls(4));
  Settle(100);
  // A third accepted reply attaches the preview again without restarting the output.
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), "strova_playoff", PlayOn()}));
}

TEST_F(SessionWindowTest, TheDisconnectPictureEndsTheOutputOnce) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  ASSERT_TRUE(WaitForCalls(2));
  // Maximising first lets the login state check that disconnecting restores the normal 460x360
  // size.
  form->MaximizeImgMouseUp(form->MaximizeImg, Qt::LeftButton, {}, 0, 0);
  ASSERT_TRUE(WaitFor([&] { return form->isMaximized(); }));
  form->BackImgMouseUp(form->BackImg, Qt::LeftButton, {}, 0, 0);
  // Checked without waiting: the reader has stopped by the time the disconnect handler returns.
  EXPECT_FALSE(form->IdThreadComponent1.Active());
  ExpectLoginState();
  EXPECT_TRUE(server.PeerClosed());
  form->close();
  form.reset();
  // Destroying the window after a disconnect does not end the output a second time.
  EXPECT_EQ(log.CallsOf("strova_endoutput").size(), 1u);
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), "strova_endoutput"}));
}

TEST_F(SessionWindowTest, ClosingTheWindowWhileStreamingEndsTheOutputOnce) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  ASSERT_TRUE(WaitForCalls(2));
  form->close();
  // Closing ends the output before close returns, without any events being processed.
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), "strova_endoutput"}));
  EXPECT_TRUE(server.PeerClosed());
  form.reset();
  EXPECT_EQ(log.CallsOf("strova_endoutput").size(), 1u);
}

// The reply is sent while the GUI thread sleeps, so the reader is holding it when the window
// closes; the hand-over must then be dropped, not carried out.
TEST_F(SessionWindowTest, ClosingWhileTheReaderWaitsForTheGuiThread) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  QThread::msleep(300);  // no events processed: the reader waits with its reply
  form->close();
  form.reset();  // joins the reader; must not hang
  Settle(100);
  EXPECT_TRUE(EngineCalls().empty()) << "no hand-over is carried out after the close query";
}

TEST_F(SessionWindowTest, ALostConnectionResetsTheWindow) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  ASSERT_TRUE(WaitForCalls(2));
  // The device closing its end while streaming ends both the output and the session.
  server.CloseConnection();
  ASSERT_TRUE(ReaderEnded());
  ExpectLoginState();
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), "strova_endoutput"}));
}

// A start the engine refuses is ended and ends the session, saying why: the
// video port held by another program, or the camera failing otherwise.
class FailedStart : public SessionWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(FailedStart, EndsTheSessionSayingWhy) {
  const bool port_held = GetParam();
  std::unique_ptr<platform::UdpSocket> other_program;
  // Binding the video port here holds it as another program would while the engine starts.
  if (port_held) other_program = platform::UdpSocket::Bind(platform::IpFamily::IPv4, vantrel::kVideoPort);
  // The fake engine then answers the start with 0, which the window treats as a failed start.
  testsupport::FakeEngineLog::SetResult("strova_startoutput", 0);
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  ASSERT_TRUE(ReaderEnded());
  // Cleared once the session has ended, so later tests see the fake engine's normal result.
  testsupport::UnsetTestEnv("FAKE_ENGINE_RESULT_strova_startoutput");
  EXPECT_TRUE(server.PeerClosed());
  ExpectLoginState();
  // A failed start is still ended, and the preview is never attached.
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), "strova_endoutput"}));
  EXPECT_EQ(StatusText(), port_held ? "Video port 51035 is in use by another program" : "The camera could not start");
  EXPECT_EQ(form->DisplayPanel->Caption(), "Preview") << "nothing says the camera works";
}

INSTANTIATE_TEST_SUITE_P(PortHeld, FailedStart, testing::Bool());

TEST_F(SessionWindowTest, AFailedPreviewIsTriedAgain) {
  // With attaching the preview failing, the next accepted reply tries to attach again instead of
  // detaching, unlike EveryFurtherAcceptedReplySwitchesThePreview.
  testsupport::FakeEngineLog::SetResult("strova_playon", 0);
  LogIn();
  ASSERT_TRUE(server.Send("OK=1280x720\nOK=1280x720\n"));
  ASSERT_TRUE(WaitForCalls(3));
  Settle(100);
  unsetenv("FAKE_ENGINE_RESULT_strova_playon");
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1280, 720), PlayOn(), PlayOn()}));
}

TEST_F(SessionWindowTest, ConnectWhileOpenOnlyDisablesTheButton) {
  LogIn();
  // The button is re-enabled by hand so that a second press can reach the handler while a session
  // is open.
  form->ConnectBtn->setEnabled(true);
  PressConnect();
  EXPECT_FALSE(form->ConnectBtn->isEnabled());
  EXPECT_TRUE(form->ConnectionOpen());
  EXPECT_FALSE(server.Accept(300)) << "no second connection";
}

TEST_F(SessionWindowTest, ASecondSessionAfterARefusalLogsInAgain) {
  LogIn();
  ASSERT_TRUE(server.Send("no\n"));
  ASSERT_TRUE(ReaderEnded());
  // The refusal cleared the address and the PIN, so both are filled in again.
  form->DeviceIPEdit->setText("127.0.0.1");
  form->ShowPinCode("4711");
  LogIn();
  EXPECT_TRUE(form->IdThreadComponent1.Active());
  ASSERT_TRUE(server.Send("OK=\n"));
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1920, 1080), PlayOn()}));
}

TEST_F(SessionWindowTest, NothingListeningReenablesTheButtonAndSaysSo) {
  // A port with nothing listening refuses at once, so the failure must come well within a second.
  form->IdTCPClient1.Port = testsupport::UnusedLoopbackPort();
  form->DeviceIDComboBox->addItem("Camera");
  const auto start = Clock::now();
  PressConnect();
  EXPECT_EQ(StatusText(), "Connecting to Camera\u2026 (Esc cancels)");
  ASSERT_TRUE(WaitFor([&] { return form->ConnectBtn->isEnabled(); }));
  EXPECT_LT(MillisecondsSince(start), 1000);
  EXPECT_FALSE(MainPanelInFront());
  EXPECT_FALSE(form->ConnectionOpen());
  // The failure is told in the status line, with no modal dialog left open.
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(StatusText(), "Could not reach Camera at 127.0.0.1");
}

// The connect runs off the GUI thread: while an address does not answer,
// the window goes on handling events; the longest wait of a posted event
// during the whole connect is measured (a blocking connect makes it 5 s).
TEST_F(SessionWindowTest, NothingAnsweringLeavesTheWindowAnsweringAndTimesOutAfterTheLimit) {
  // A listener whose backlog is full leaves a connect unanswered until the client's time-out.
  testsupport::UnansweringListener listener;
  ASSERT_TRUE(listener.full());
  form->IdTCPClient1.Port = listener.port();
  const auto start = Clock::now();
  PressConnect();
  EXPECT_LT(MillisecondsSince(start), 100) << "the press returns at once";
  long longest_wait = 0;
  // Each pass posts an event and measures how long it waits to run, until Connect is enabled again
  // or 8 s have passed.
  while (!form->ConnectBtn->isEnabled() && MillisecondsSince(start) < 8000) {
    const auto posted = Clock::now();
    bool ran = false;
    QMetaObject::invokeMethod(
        form.get(), [&] { ran = true; }, Qt::QueuedConnection);
    WaitFor([&] { return ran; }, 8000);
    longest_wait = std::max(longest_wait, MillisecondsSince(posted));
    Settle(20);
  }
  const long elapsed = MillisecondsSince(start);
  std::printf("connect time-out after %ld ms; longest event wait meanwhile %ld ms\n", elapsed, longest_wait);
  // The connect gives up after about 5 s, with 2 s allowed for the loop's own steps.
  EXPECT_GE(elapsed, 4900);
  EXPECT_LE(elapsed, 5000 + 2000);
  EXPECT_LT(longest_wait, 500);
  EXPECT_TRUE(form->ConnectBtn->isEnabled());
  EXPECT_FALSE(MainPanelInFront());
  EXPECT_FALSE(form->ConnectionOpen());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  EXPECT_EQ(StatusText(), "Could not reach 127.0.0.1");
}

// Escape and the disconnect picture cancel a connect in progress at once; a
// connect made right after it reaches the device.
class CancelledConnect : public SessionWindowTest, public testing::WithParamInterface<bool> {};

TEST_P(CancelledConnect, ReturnsToTheLoginPanelAtOnce) {
  const bool by_escape = GetParam();
  testsupport::UnansweringListener listener;
  ASSERT_TRUE(listener.full());
  form->IdTCPClient1.Port = listener.port();
  PressConnect();
  // This is long enough for the connect to be under way, as the disabled button confirms.
  Settle(200);
  ASSERT_FALSE(form->ConnectBtn->isEnabled());
  const auto start = Clock::now();
  if (by_escape) {
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  } else {
    form->BackImgMouseUp(form->BackImg, Qt::LeftButton, {}, 0, 0);
  }
  EXPECT_LT(MillisecondsSince(start), 100);
  EXPECT_TRUE(form->ConnectBtn->isEnabled());
  EXPECT_FALSE(MainPanelInFront());
  EXPECT_EQ(StatusText(), "Connecting to 127.0.0.1 cancelled");
  // The next connect goes to the device, and the cancelled one never lands.
  form->IdTCPClient1.Port = server.port();
  LogIn();
  // 5.5 s outlasts the cancelled connect's 5 s time-out, and the session must survive it.
  Settle(5500);
  EXPECT_TRUE(form->ConnectionOpen());
  EXPECT_TRUE(MainPanelInFront());
  EXPECT_EQ(StatusText(), "Waiting for video\u2026");
}

// false cancels with the disconnect picture, true with Escape.
INSTANTIATE_TEST_SUITE_P(ByEscape, CancelledConnect, testing::Bool());

}  // namespace
}  // namespace sessiontest
