// The control session's components working together as the window wires
// them, against a scripted device on loopback: the reader's login line, the
// replies acted on one at a time on the GUI thread, refusal, loss, invalid
// replies, and the hand-over closing while the reader waits.
#include "client/control_session.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <chrono>
#include <functional>
#include <vector>

#include "tests/control/loopback_server.h"
#include "tests/support/qt_wait.h"

namespace vantrel {
namespace {

using Clock = std::chrono::steady_clock;

using testsupport::WaitFor;

// The components wired as the window wires them; `events` records what ran
// on the GUI thread, in order.
class Session : public QObject {
 public:
  // Connecting records the event, takes a fresh session id from the hand-over and starts the
  // reader thread. The reader runs RunReplyReader with three callbacks (accepted size, lost
  // connection, ending with a reason) and marks itself inactive once that returns, which is what
  // ReaderEnded waits for.
  Session() {
    client.OnConnected = [this] {
      Record("connected");
      // The id is taken before Activate, so the reader serves this connection; a second login
      // takes a new id.
      reader_session = gui.Session();
      reader.Activate();
    };
    client.OnDisconnected = [this] {
      Record("disconnected");
      // Ending the hand-over's session makes work handed over for this connection be dropped, as
      // AReplyOnItsWayWhenTheSessionEndsIsDropped checks.
      gui.EndSession();
    };
    reader.OnRun = [this] {
      RunReplyReader(client, gui, reader_session, login,
                     {[this](VideoSize size) {
                        Record("accepted " + std::to_string(size.width) + "x" + std::to_string(size.height));
                      },
                      [this] { Record("lost"); },
                      [this](SessionStatus why, const std::string& detail) { Record(Ending(why, detail)); }});
      reader.Deactivate();
    };
  }
  // The hand-over is closed first so that a reader waiting on it returns. The disconnect
  // notification is cleared so the final Disconnect does not record into an object being
  // destroyed.
  ~Session() override {
    gui.Close();
    client.OnDisconnected = nullptr;
    client.Disconnect();
  }

  // Formats the status as its number followed by the detail, so kRefused with " OK=1280x720" keeps
  // the leading space of the reply.
  static std::string Ending(SessionStatus why, const std::string& detail) {
    return "ending " + std::to_string(static_cast<int>(why)) + " " + detail;
  }

  void Record(const std::string& event) {
    // A call from another thread is flagged rather than failed, so each test checks off_gui_thread
    // afterwards.
    if (QThread::currentThread() != thread()) off_gui_thread = true;
    events.push_back(event);
  }

  // Sent verbatim; Login compares the first bytes the server receives with this line.
  std::string login = "name=KXD-123&pass=4711\r\n";
  GuiHandOver::SessionId reader_session = 0;
  std::vector<std::string> events;
  bool off_gui_thread = false;
  // Declared so that the reader thread is joined before what it uses goes.
  TIdTCPClient client;
  // The hand-over is given the session object, whose thread Record treats as the GUI thread.
  GuiHandOver gui{this};
  TIdThreadComponent reader;
};

class ControlSessionTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.listening());
    session.client.Host = "127.0.0.1";
    session.client.Port = server.port();
  }
  // Connects, makes the server accept, and checks that the first bytes received are exactly the
  // login line.
  void Login() {
    ASSERT_TRUE(session.client.Connect());
    ASSERT_TRUE(server.Accept());
    ASSERT_EQ(server.Received(session.login.size()), session.login);
  }
  bool ReaderEnded() {
    return WaitFor([&] { return !session.reader.Active(); });
  }
  using Events = std::vector<std::string>;

  // argc and argv are members declared before app, because QCoreApplication requires them to stay
  // valid for its whole life.
  int argc = 1;
  char name[8] = "test";
  char* argv[1] = {name};
  QCoreApplication app{argc, argv};
  testsupport::LoopbackServer server;
  Session session;
};

TEST_F(ControlSessionTest, SendsTheLoginLineAloneAndActsOnRepliesInOrder) {
  Login();
  EXPECT_TRUE(session.client.Connected());
  // The second reply uses an upper-case X and CRLF and is still accepted; the empty size in "OK="
  // gives 1920x1080.
  ASSERT_TRUE(server.Send("OK=1280x720\nOK=640X480\r\nOK=\n"));
  ASSERT_TRUE(WaitFor([&] { return session.events.size() == 4; }));
  EXPECT_EQ(session.events, (Events{"connected", "accepted 1280x720", "accepted 640x480", "accepted 1920x1080"}));
  EXPECT_FALSE(session.off_gui_thread);
  EXPECT_TRUE(session.reader.Active());
  // Nothing else is ever sent.
  EXPECT_EQ(server.Received(session.login.size() + 1, 300), session.login);
}

TEST_F(ControlSessionTest, BlankLinesAndSilencesAreIgnored) {
  Login();
  // Empty lines and lines of only spaces, tabs or CR produce no event.
  ASSERT_TRUE(server.Send("\n   \n\r\n\t\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));  // more than two read time limits
  ASSERT_TRUE(server.Send("OK=12"));
  std::this_thread::sleep_for(std::chrono::milliseconds(700));  // a partial line stays buffered
  ASSERT_TRUE(server.Send("80x720\n"));
  ASSERT_TRUE(WaitFor([&] { return session.events.size() == 2; }));
  EXPECT_EQ(session.events, (Events{"connected", "accepted 1280x720"}));
  EXPECT_TRUE(session.reader.Active());
  EXPECT_TRUE(session.client.Connected());
}

// The leading space makes the line a refusal rather than a size, and the whole line, space
// included, becomes the detail.
TEST_F(ControlSessionTest, ARefusalDisconnectsOnTheGuiThread) {
  Login();
  ASSERT_TRUE(server.Send(" OK=1280x720\n"));
  ASSERT_TRUE(ReaderEnded());
  EXPECT_EQ(session.events,
            (Events{"connected", Session::Ending(SessionStatus::kRefused, " OK=1280x720"), "disconnected"}));
  EXPECT_FALSE(session.off_gui_thread);
  EXPECT_FALSE(session.client.Connected());
  EXPECT_TRUE(server.PeerClosed());
}

// A lost connection records "lost" with neither an ending nor a disconnect, and a later Disconnect
// adds nothing.
TEST_F(ControlSessionTest, ALostConnectionResetsOnTheGuiThread) {
  Login();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  ASSERT_TRUE(WaitFor([&] { return session.events.size() == 2; }));
  server.CloseConnection();
  ASSERT_TRUE(ReaderEnded());
  EXPECT_EQ(session.events, (Events{"connected", "accepted 1280x720", "lost"}));
  EXPECT_FALSE(session.off_gui_thread);
  EXPECT_FALSE(session.client.Connected());
  session.client.Disconnect();
  EXPECT_EQ(session.events.size(), 3u) << "no disconnected notification for a lost connection";
}

// Replies the camera cannot serve end the session, saying why, before the
// disconnect; what follows them is never read.
class SessionEndingReply : public ControlSessionTest,
                           public testing::WithParamInterface<std::pair<std::string, std::string>> {};

TEST_P(SessionEndingReply, EndsTheSessionSayingWhy) {
  Login();
  // The valid reply after each ending line must never be acted on.
  ASSERT_TRUE(server.Send(GetParam().first + "OK=1280x720\n"));
  ASSERT_TRUE(ReaderEnded());
  EXPECT_EQ(session.events, (Events{"connected", GetParam().second, "disconnected"}));
  EXPECT_FALSE(session.client.Connected());
  EXPECT_TRUE(server.PeerClosed());
}

std::pair<std::string, std::string> Unusable(const std::string& reply) {
  // The detail is the reply after "OK=": "OK=abc" gives "abc". A trailing space makes the size
  // unusable, unlike a leading space, which is a refusal.
  return {reply + "\n", Session::Ending(SessionStatus::kUnusableSize, reply.substr(3))};
}

// 4294967297 is one more than the largest 32-bit value; a line of kMaxReplyLineBytes + 1 bytes
// ends with kReplyTooLong and an empty detail.
INSTANTIATE_TEST_SUITE_P(Table, SessionEndingReply,
                         testing::Values(Unusable("OK=1280x720 "), Unusable("OK=abc"), Unusable("OK=1280"),
                                         Unusable("OK=99999999999x1"),
                                         std::pair{std::string(kMaxReplyLineBytes + 1, 'a') + "\n",
                                                   Session::Ending(SessionStatus::kReplyTooLong, "")},
                                         // Sizes no picture has, or beyond the frame queue's bound.
                                         Unusable("OK=0x0"), Unusable("OK=-1x5"), Unusable("OK=640x-480"),
                                         Unusable("OK=4294967297x2"), Unusable("OK=99999x99999"),
                                         Unusable("OK=8193x2")));

TEST_F(ControlSessionTest, AReplyOnItsWayWhenTheSessionEndsIsDropped) {
  Login();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader now waits for the GUI thread
  session.client.Disconnect();                                  // ends the session on the GUI thread
  ASSERT_TRUE(ReaderEnded());
  // Running the queued events shows that the accepted size handed over before the disconnect was
  // dropped.
  QCoreApplication::processEvents();
  EXPECT_EQ(session.events, (Events{"connected", "disconnected"}));
}

TEST_F(ControlSessionTest, ADisconnectWakesTheBlockedReader) {
  Login();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  const auto start = Clock::now();
  session.client.Disconnect();
  ASSERT_TRUE(ReaderEnded());
  // With no data on the line, the disconnect must still release the reader within 600 ms.
  EXPECT_LT(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count(), 600);
  EXPECT_EQ(session.events, (Events{"connected", "disconnected"}));
  EXPECT_TRUE(server.PeerClosed());
}

TEST_F(ControlSessionTest, ClosingTheHandOverEndsAWaitingReader) {
  Login();
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the reader now waits for the GUI thread
  session.gui.Close();
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  while (session.reader.Active() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_FALSE(session.reader.Active()) << "the reader ended without the GUI thread";
  QCoreApplication::processEvents();
  EXPECT_EQ(session.events, (Events{"connected"})) << "work handed over before the close is dropped";
}

TEST_F(ControlSessionTest, DestroyingTheSessionWhileTheReaderWaitsEndsIt) {
  auto doomed = std::make_unique<Session>();
  doomed->client.Host = "127.0.0.1";
  doomed->client.Port = server.port();
  ASSERT_TRUE(doomed->client.Connect());
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.Send("OK=1280x720\n"));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // The destructor closes the hand-over before the reader thread is joined.
  doomed.reset();  // joins the reader; must not hang
  EXPECT_TRUE(server.PeerClosed());
  QCoreApplication::processEvents();
}

TEST_F(ControlSessionTest, ASecondSessionAfterARefusalLogsInAgain) {
  Login();
  ASSERT_TRUE(server.Send("no\n"));
  ASSERT_TRUE(ReaderEnded());
  // The same Session logs in again after a refusal and takes a new session id.
  Login();
  ASSERT_TRUE(server.Send("OK=\n"));
  ASSERT_TRUE(WaitFor([&] { return session.events.size() == 5; }));
  EXPECT_EQ(session.events, (Events{"connected", Session::Ending(SessionStatus::kRefused, "no"), "disconnected",
                                    "connected", "accepted 1920x1080"}));
}

TEST_F(ControlSessionTest, ConnectFailures) {
  session.client.Port = testsupport::UnusedLoopbackPort();
  EXPECT_FALSE(session.client.Connect());
  // An unused port and then an empty host both fail, and OnConnected never runs.
  session.client.Host = "";
  EXPECT_FALSE(session.client.Connect());
  EXPECT_TRUE(session.events.empty());
}

TEST_F(ControlSessionTest, AConnectIsRefusedWhileOpen) {
  Login();
  // A second Connect while connected fails and records no second "connected".
  EXPECT_FALSE(session.client.Connect());
  EXPECT_EQ(session.events, (Events{"connected"}));
}

TEST_F(ControlSessionTest, AFailingConnectedNotificationFailsTheConnect) {
  // The exception is caught inside Connect, which then fails and closes the socket; the server can
  // still accept that connection and then sees it closed.
  session.client.OnConnected = [] { throw std::runtime_error("no reader"); };
  EXPECT_FALSE(session.client.Connect());
  EXPECT_FALSE(session.client.Connected());
  ASSERT_TRUE(server.Accept());
  EXPECT_TRUE(server.PeerClosed());
  EXPECT_TRUE(session.events.empty()) << "no disconnected notification either";
}

}  // namespace
}  // namespace vantrel
