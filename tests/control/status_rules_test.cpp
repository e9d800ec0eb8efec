// The status rules without a window: which outcome gives which sentence, how
// device text is cleaned and cut, what a failure outlives, and how the frame
// queue's counters turn into waiting, video and no video.
#include <gtest/gtest.h>

#include "client/frame_flow.h"
#include "client/session_status.h"

namespace vantrel {
namespace {

// One row of the sentence table: an outcome, the facts it is told with, and the exact sentence
// expected for them.
struct SentenceCase {
  SessionStatus status;
  StatusFacts facts;
  std::string sentence;
};

class Sentence : public testing::TestWithParam<SentenceCase> {};

TEST_P(Sentence, SaysWhatHappened) {
  EXPECT_EQ(StatusSentence(GetParam().status, GetParam().facts), GetParam().sentence);
}

// A name and an address with the third fact empty; the refused and unusable-size rows instead put
// the device's own text there, and the sentence quotes it.
const StatusFacts kCamera{"Camera", "192.168.1.50", ""};

// When the name is empty the sentence falls back to the address alone. The video-port row names
// port 51035 whatever the facts hold.
INSTANTIATE_TEST_SUITE_P(
    Table, Sentence,
    testing::Values(
        SentenceCase{SessionStatus::kSearching, {}, "Searching for devices\u2026"},
        SentenceCase{SessionStatus::kReady, kCamera, "Type the PIN of Camera and press Enter"},
        SentenceCase{SessionStatus::kConnecting, kCamera, "Connecting to Camera\u2026 (Esc cancels)"},
        SentenceCase{SessionStatus::kUnreachable, kCamera, "Could not reach Camera at 192.168.1.50"},
        SentenceCase{SessionStatus::kUnreachable, {"", "10.0.0.9", ""}, "Could not reach 10.0.0.9"},
        SentenceCase{SessionStatus::kRefused, {"Camera", "", "DENIED"}, "Camera refused the PIN: \u201cDENIED\u201d"},
        SentenceCase{SessionStatus::kLost, kCamera, "Connection to Camera lost"},
        SentenceCase{SessionStatus::kNoVideo, kCamera, "No video from Camera"},
        SentenceCase{SessionStatus::kVideoPortInUse, kCamera, "Video port 51035 is in use by another program"},
        SentenceCase{SessionStatus::kUnusableSize,
                     {"Camera", "", "0x0"},
                     "Camera sent a video size the camera cannot use (0x0)"},
        SentenceCase{SessionStatus::kReplyTooLong, kCamera, "Camera sent a reply too long to read"},
        // A name of nothing but control characters counts as none.
        SentenceCase{SessionStatus::kLost, {"\x01\x02", "10.0.0.9", ""}, "Connection to 10.0.0.9 lost"}));

// One cleaning case: raw device text, the longest result allowed, and what should be shown.
struct CleanCase {
  std::string text;
  size_t max;
  std::string shown;
};

class Clean : public testing::TestWithParam<CleanCase> {};

TEST_P(Clean, ShowsOnlyPrintableTextWithinItsLength) {
  EXPECT_EQ(CleanDeviceText(GetParam().text, GetParam().max), GetParam().shown);
}

// The ellipsis counts against the limit as one character, not three bytes: "abcdefgh" at 5 keeps
// four letters plus the ellipsis. "abc defgh" at 5 gives "abc…" because the space before the cut
// is dropped too. Runs of spaces, CR, LF and tab become one space, and the ends are trimmed. Each
// invalid byte becomes U+FFFD, valid multi-byte UTF-8 is kept, and DEL and ESC vanish, which can
// leave nothing.
INSTANTIATE_TEST_SUITE_P(Table, Clean,
                         testing::Values(CleanCase{"  wrong\r\n\tPIN  ", 40, "wrong PIN"},
                                         CleanCase{"a\xff\xfe"
                                                   "b",
                                                   40, "a\ufffd\ufffdb"},
                                         CleanCase{"\xc3\xa9t\xc3\xa9", 40, "\u00e9t\u00e9"},
                                         CleanCase{"\xe2\x80\xae"
                                                   "evil",
                                                   40, "evil"},  // a direction override
                                         CleanCase{"abcdefgh", 5, "abcd\u2026"}, CleanCase{"abc defgh", 5, "abc\u2026"},
                                         CleanCase{"abcde", 5, "abcde"}, CleanCase{"\x7f\x1b", 5, ""}));

// Once a failure is set, SessionEnded and both kinds of SetIdle leave it in place; only another
// Set replaces it. The device name from SetDevice also survives those idle calls.
TEST(StatusLine, AFailureOutlivesTheSessionAndTheIdleStates) {
  StatusLine line;
  line.SetDevice("Camera", "192.168.1.50");
  line.Set(SessionStatus::kRefused, "DENIED");
  line.SessionEnded();
  line.SetIdle(false, "");
  line.SetIdle(true, "Lobby");
  EXPECT_EQ(line.Status(), SessionStatus::kRefused);
  EXPECT_TRUE(line.Failure());
  line.Set(SessionStatus::kConnecting);
  EXPECT_EQ(line.Sentence(), "Connecting to Camera\u2026 (Esc cancels)");
}

// An address made only of the field's blanks and dots counts as none. Blanks inside a real address
// are dropped, so " 10.  0.  0.  9" reads as 10.0.0.9. A later SetDevice changes the sentence
// without another Set.
TEST(StatusLine, TheAddressFieldsTemplateAloneIsNoAddress) {
  StatusLine line;
  line.SetDevice("", "   .   .   .   ");
  line.Set(SessionStatus::kUnreachable);
  EXPECT_EQ(line.Sentence(), "Choose a device, or type its address");
  line.SetDevice("", " 10.  0.  0.  9");
  EXPECT_EQ(line.Sentence(), "Could not reach 10.0.0.9");
}

// With no failure, the end of a session reads as a disconnect, and SetIdle(true, name) then gives
// the ready sentence for the new name.
TEST(StatusLine, AnEndWithoutFailureIsAHangUpAndThenIdle) {
  StatusLine line;
  EXPECT_EQ(line.Sentence(), "Searching for devices\u2026");
  line.SetDevice("Camera", "192.168.1.50");
  line.Set(SessionStatus::kVideo);
  line.SessionEnded();
  EXPECT_EQ(line.Sentence(), "Disconnected from Camera");
  line.SetIdle(true, "Lobby");
  EXPECT_EQ(line.Sentence(), "Type the PIN of Lobby and press Enter");
}

// With the argument true, the waiting and no-video captions match the status sentences. During
// video the caption says the preview is unavailable. With false it is just "Preview".
TEST(StatusLine, ThePreviewCaptionClaimsTheCameraOnlyWithFrames) {
  StatusLine line;
  line.SetDevice("Camera", "");
  line.Set(SessionStatus::kWaitingForVideo);
  EXPECT_EQ(line.PreviewCaption(true), "Waiting for video\u2026");
  line.Set(SessionStatus::kNoVideo);
  EXPECT_EQ(line.PreviewCaption(true), "No video from Camera");
  line.Set(SessionStatus::kVideo);
  EXPECT_EQ(line.PreviewCaption(true), "Preview unavailable on this display. The camera keeps working.");
  EXPECT_EQ(line.PreviewCaption(false), "Preview");
}

// Without a queue, the wait is measured from Begin, and no video starts at exactly
// kNoVideoAfterMs: one millisecond earlier it is still waiting.
TEST(FrameFlow, WaitsThenSaysNoVideoWithoutAQueue) {
  FrameFlowWatch watch;
  watch.Begin(1000);
  EXPECT_EQ(watch.Observe(std::nullopt, false, 1000), SessionStatus::kWaitingForVideo);
  EXPECT_EQ(watch.Observe(std::nullopt, false, 1000 + kNoVideoAfterMs - 1), SessionStatus::kWaitingForVideo);
  EXPECT_EQ(watch.Observe(std::nullopt, false, 1000 + kNoVideoAfterMs), SessionStatus::kNoVideo);
}

// A count of zero is still waiting. Once the count moves, the timer restarts from that change (300
// here), so an unchanged 3 becomes no video at 300 + kNoVideoAfterMs. The next move, to 4, is
// video again.
TEST(FrameFlow, AQueueWithoutFramesIsWaitingAndCountsThatMoveAreVideo) {
  FrameFlowWatch watch;
  watch.Begin(0);
  EXPECT_EQ(watch.Observe(0, false, 100), SessionStatus::kWaitingForVideo);
  EXPECT_EQ(watch.Observe(0, false, 200), SessionStatus::kWaitingForVideo);
  EXPECT_EQ(watch.Observe(3, true, 300), SessionStatus::kVideo);
  EXPECT_EQ(watch.Observe(3, true, 300 + kNoVideoAfterMs - 1), SessionStatus::kVideo);
  EXPECT_EQ(watch.Observe(3, true, 300 + kNoVideoAfterMs), SessionStatus::kNoVideo);
  EXPECT_EQ(watch.Observe(4, true, 300 + kNoVideoAfterMs + 1), SessionStatus::kVideo);
}

// The same count of 40 is video when the second argument is true. When it is false, a count that
// has not moved since the first sight stays waiting.
TEST(FrameFlow, AQueueFirstSeenWithFramesIsVideoAndAStaleOneIsNot) {
  FrameFlowWatch watch;
  watch.Begin(0);
  EXPECT_EQ(watch.Observe(40, true, 250), SessionStatus::kVideo);
  FrameFlowWatch stale;
  stale.Begin(0);
  EXPECT_EQ(stale.Observe(40, false, 250), SessionStatus::kWaitingForVideo) << "a closed queue of an earlier session";
}

}  // namespace
}  // namespace vantrel
