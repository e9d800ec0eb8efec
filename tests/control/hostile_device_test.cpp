// A device that answers badly, or not at all, against the window and the
// fake engine: endless and garbage lines, NUL bytes, invalid UTF-8, sizes no
// picture has or the camera cannot serve, silence, a reset after "OK=" and a
// half-close. Each ends in a clean state: the session ended with a sentence
// that says why, or still waiting, the GUI answering, and an output that was
// started ended with the session.
#include <random>

#include "tests/control/session_fixture.h"

namespace sessiontest {
namespace {

class HostileDeviceTest : public SessionWindowTest {
 protected:
  // The GUI thread still carries out posted work.
  bool GuiAnswers() {
    bool ran = false;
    QMetaObject::invokeMethod(
        form.get(), [&] { ran = true; }, Qt::QueuedConnection);
    return WaitFor([&] { return ran; }, 2000);
  }
  // A line or size the camera cannot serve ends the session with `sentence`.
  void ExpectSessionEndedSaying(const std::string& sentence) {
    ASSERT_TRUE(ReaderEnded());
    EXPECT_TRUE(server.PeerClosed());
    EXPECT_TRUE(GuiAnswers());
    ExpectLoginState();
    EXPECT_EQ(StatusText(), sentence);
  }
};

TEST_F(HostileDeviceTest, AHundredKilobytesWithoutANewlineEndTheSession) {
  LogIn();
  const size_t sent = server.SendFor(std::string(100 << 10, 'A'), 3000);
  EXPECT_GT(sent, vantrel::kMaxReplyLineBytes);
  ExpectSessionEndedSaying("127.0.0.1 sent a reply too long to read");
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(HostileDeviceTest, GarbageAtAMegabyteASecondEndsTheSession) {
  LogIn();
  std::mt19937 random(7);
  std::string garbage(size_t{100} * 1024, '\0');
  for (int tenth = 0; tenth < 20; ++tenth) {
    for (char& byte : garbage) byte = static_cast<char>(random());
    if (server.SendFor(garbage, 200) < garbage.size()) break;  // the client has gone
    QThread::msleep(100);
  }
  // Random lines are refusals: the first one ends the session.
  ASSERT_TRUE(ReaderEnded());
  EXPECT_TRUE(GuiAnswers());
  ExpectLoginState();
  EXPECT_TRUE(EngineCalls().empty());
}

// Sizes the camera cannot serve: the session ends, naming the size as sent.
class InvalidReply : public HostileDeviceTest,
                     public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(InvalidReply, EndsTheSessionAndStartsNothing) {
  LogIn();
  ASSERT_TRUE(server.Send(GetParam().first));
  ExpectSessionEndedSaying("127.0.0.1 sent a video size the camera cannot use (" + GetParam().second + ")");
  EXPECT_TRUE(EngineCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, InvalidReply,
                         testing::Values(std::pair{std::string("OK=640") + '\0' + "x480\n", std::string("640 x480")},
                                         std::pair{std::string("OK=\xff\xfex1\n"), std::string("\ufffd\ufffdx1")},
                                         std::pair{std::string("OK=-5x10\n"), std::string("-5x10")},
                                         std::pair{std::string("OK=0x0\n"), std::string("0x0")},
                                         std::pair{std::string("OK=4294967297x2\n"), std::string("4294967297x2")},
                                         std::pair{std::string("OK=1280x-720\n"), std::string("1280x-720")},
                                         std::pair{std::string("OK=99999x99999\n"), std::string("99999x99999")},
                                         std::pair{std::string("OK=") + std::string(100, '7') + "x1\n",
                                                   std::string(23, '7') + "\u2026"}));

// Refusals: any other non-blank line, NUL bytes and invalid UTF-8 among them.
class HostileRefusal : public HostileDeviceTest, public testing::WithParamInterface<std::string> {};

TEST_P(HostileRefusal, EndsTheSession) {
  LogIn();
  ASSERT_TRUE(server.Send(GetParam()));
  ASSERT_TRUE(ReaderEnded());
  EXPECT_TRUE(server.PeerClosed());
  ExpectLoginState();
  EXPECT_TRUE(EngineCalls().empty());
}

INSTANTIATE_TEST_SUITE_P(Table, HostileRefusal,
                         testing::Values(std::string("\0OK=640x480\n", 12), "\xc3\x28\xff\n", "\x80OK=\n"));

TEST_F(HostileDeviceTest, LinesOfNulBytesAreBlank) {
  LogIn();
  ASSERT_TRUE(server.Send(std::string("\0\0\n\0 \r\n", 7) + "OK=640x480\n"));
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(640, 480), PlayOn()}));
}

TEST_F(HostileDeviceTest, ADeviceThatNeverAnswersKeepsTheSessionWaiting) {
  LogIn();
  Settle(1500);
  EXPECT_TRUE(form->IdThreadComponent1.Active());
  EXPECT_TRUE(form->ConnectionOpen());
  EXPECT_TRUE(MainPanelInFront());
  EXPECT_TRUE(GuiAnswers());
  form->BackImgMouseUp(form->BackImg, Qt::LeftButton, {}, 0, 0);
  ExpectLoginState();
  EXPECT_TRUE(server.PeerClosed());
  EXPECT_TRUE(EngineCalls().empty());
}

TEST_F(HostileDeviceTest, AResetAfterOkEndsTheOutputAndTheSession) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=\n"));
  ASSERT_TRUE(WaitForCalls(2));
  server.ResetConnection();
  ASSERT_TRUE(ReaderEnded());
  ExpectLoginState();
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1920, 1080), PlayOn(), "strova_endoutput"}));
}

TEST_F(HostileDeviceTest, AHalfCloseEndsTheOutputAndTheSession) {
  LogIn();
  ASSERT_TRUE(server.Send("OK=\n"));
  ASSERT_TRUE(WaitForCalls(2));
  server.HalfClose();
  ASSERT_TRUE(ReaderEnded());
  ExpectLoginState();
  EXPECT_TRUE(server.PeerClosed());
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(1920, 1080), PlayOn(), "strova_endoutput"}));
}

}  // namespace
}  // namespace sessiontest
