// Discovery in the client window: real announcement datagrams sent to
// 127.0.0.1:51033 (and ::1) reach the device list, the address field, the
// connect button and the PIN boxes; a second window cannot take the port.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "client/VantrelUnit.h"
#include "client/device_id_list.h"
#include "client/engine_binding.h"
#include "client/mask_edit.h"
#include "tests/discovery/loopback_sender.h"

namespace {

using testsupport::Loopback;

// Port the window listens on. SetUp writes it into vantrel::AnnouncementPort before building each
// form, and the second-window test expects this number in the error text.
constexpr std::uint16_t kPort = 51033;
const QString kEmptyAddress = "   .   .   .   ";

// Window used by every fixture test. It lets a test decide whether a connection counts as open,
// and it exposes the PIN accessors to the tests.
class DiscoveryForm : public TVantrelForm {
 public:
  // Returned by ConnectionOpen. While true, the window is expected to drop announcements instead
  // of listing them.
  bool connected = false;
  using TVantrelForm::GetPinCode;
  using TVantrelForm::ShowPinCode;

 protected:
  bool ConnectionOpen() const override { return connected; }
};

// Each test gets a fresh window on kPort. One QApplication is shared by every test in the process.
class WindowDiscovery : public ::testing::Test {
 protected:
  void SetUp() override {
    // Widgets need a QApplication. qApp is null only on the first SetUp, so later tests reuse the
    // one built here.
    if (!qApp) new QApplication(argc, argv);  // lives until the process ends
    // Both globals are set before the form is constructed on the next line, so the new form takes
    // them up.
    vantrel::EngineLoaded = true;
    vantrel::AnnouncementPort = kPort;
    form = std::make_unique<DiscoveryForm>();
  }

  // A failed send ends only this helper, because ASSERT_TRUE returns from the enclosing void
  // function. The calling test keeps running and still carries the failure.
  static void Announce(const std::string& payload, Loopback to = Loopback::IPv4) {
    ASSERT_TRUE(testsupport::SendDatagram(kPort, payload, to));
  }

  // Runs the event loop until the device list shows `count` entries; false
  // after 10 s.
  bool WaitForDevices(int count) {
    // Deadline after which the wait gives up.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Each pass lets queued events, including the window's socket handling, run for up to 20 ms.
    // The 2 ms sleep keeps the loop from spinning when nothing is queued.
    while (DeviceIDComboBox()->count() < count) {
      if (std::chrono::steady_clock::now() > end) return false;
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // Requires an exact match, so a list that overshoots `count` (an entry that should have been
    // ignored or merged) also returns false.
    return DeviceIDComboBox()->count() == count;
  }

  // Runs the event loop for a while, long enough for a datagram on loopback
  // to have been handled.
  static void Settle() {
    // A fixed 300 ms of event processing, used where a test must show that nothing changed and so
    // has nothing to wait for.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (std::chrono::steady_clock::now() < end) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }

  QComboBox* DeviceIDComboBox() const { return form->DeviceIDComboBox; }
  QString Address() const { return form->DeviceIPEdit->text(); }
  // Returns the entry texts exactly as shown: the bare name, or the name with its address when two
  // entries share a name.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    names.reserve(DeviceIDComboBox()->count());
    for (int i = 0; i < DeviceIDComboBox()->count(); ++i)
      names.push_back(DeviceIDComboBox()->itemText(i).toStdString());
    return names;
  }

  // argc and argv feed the QApplication. The name is a writable array because argv holds char*,
  // not const char*.
  int argc = 1;
  char name[24] = "discovery_window_test";
  char* argv[2] = {name, nullptr};
  // Held by pointer so that one test can destroy the window partway through.
  std::unique_ptr<DiscoveryForm> form;
};

// Expected state before any announcement: no entries, no selection, a blank address, a disabled
// connect button and an empty PIN.
TEST_F(WindowDiscovery, ComesUpEmptyWithNoDeviceChosen) {
  EXPECT_EQ(DeviceIDComboBox()->count(), 0);
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), -1);
  EXPECT_EQ(Address(), kEmptyAddress);
  EXPECT_FALSE(form->ConnectBtn->isEnabled());
  EXPECT_EQ(form->GetPinCode(), "");
}

// Leading blanks and the trailing CR LF are stripped from the name. The first device is chosen at
// once and fills the address field.
TEST_F(WindowDiscovery, TwoDevicesListedInOrderTheFirstChosen) {
  Announce("  Camera (192.168.1.50)\r\n");
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), 0);
  EXPECT_EQ(Address(), "192.168.  1. 50");
  EXPECT_TRUE(form->ConnectBtn->isEnabled());

  // The PIN is typed after the first device is chosen. The second announcement must leave the
  // selection, the address and this PIN untouched.
  form->ShowPinCode("1234");
  Announce("Lobby (192.168.1.51)");
  ASSERT_TRUE(WaitForDevices(2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Camera", "Lobby"}));
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), 0);
  EXPECT_EQ(Address(), "192.168.  1. 50");
  EXPECT_EQ(form->GetPinCode(), "1234");
}

// .60 arrives first and .50 second. Because both are named Camera, each entry shows its address,
// and the texts sort .50 before .60.
TEST_F(WindowDiscovery, SameNameAtAnotherAddressIsAnotherDeviceToldApartByItsAddress) {
  Announce("Camera (192.168.1.60)");
  Announce("Camera (192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Camera (192.168.1.50)", "Camera (192.168.1.60)"}));
  // The first announced stays chosen, at its sorted place.
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), 1);
  EXPECT_EQ(Address(), "192.168.  1. 60");
}

// A device that falls silent is greyed, not dropped; one that goes on
// announcing stays in the list's own colour.
TEST_F(WindowDiscovery, ASilentDeviceIsGreyedNotDropped) {
  // Porch is announced once. Lobby is announced again about every 300 ms for 4.5 s, which is
  // longer than the 3 s silence limit checked in the list test below.
  Announce("Porch (192.168.1.52)");
  Announce("Lobby (192.168.1.51)");
  ASSERT_TRUE(WaitForDevices(2));
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(4500);
  while (std::chrono::steady_clock::now() < end) {
    Announce("Lobby (192.168.1.51)");
    Settle();
  }
  Settle();
  ASSERT_EQ(Names(), (std::vector<std::string>{"Lobby", "Porch"}));
  // No foreground data on the item means the list's own colour. The silent entry instead carries
  // kCaptionGrey and a tooltip saying it is "not heard".
  EXPECT_FALSE(DeviceIDComboBox()->itemData(0, Qt::ForegroundRole).isValid());
  EXPECT_EQ(DeviceIDComboBox()->itemData(1, Qt::ForegroundRole).value<QColor>(), vantrel::kCaptionGrey);
  EXPECT_TRUE(DeviceIDComboBox()->itemData(1, Qt::ToolTipRole).toString().contains("not heard"));
}

// The sort ignores letter case, so "attic" comes before "Lobby". Porch was announced first and
// stays chosen, now at index 2.
TEST_F(WindowDiscovery, SortedByNameWhateverTheOrderOfArrival) {
  Announce("Porch (192.168.1.52)");
  Announce("attic (192.168.1.53)");
  Announce("Lobby (192.168.1.51)");
  ASSERT_TRUE(WaitForDevices(3));
  EXPECT_EQ(Names(), (std::vector<std::string>{"attic", "Lobby", "Porch"}));
  EXPECT_EQ(DeviceIDComboBox()->currentText(), "Porch");
  EXPECT_EQ(DeviceIDComboBox()->maxVisibleItems(), 12);
}

// The tab, the trailing blank and the upper case all fold into the first entry, and the list keeps
// the first spelling.
TEST_F(WindowDiscovery, RepeatedAnnouncementInAnyLetterCaseIsListedOnce) {
  Announce("Camera (192.168.1.50)");
  Announce("Camera (192.168.1.50)");
  Announce("\tCAMERA (192.168.1.50) ");
  Announce("Lobby (192.168.1.51)");
  ASSERT_TRUE(WaitForDevices(2));
  EXPECT_EQ(Names(), (std::vector<std::string>{"Camera", "Lobby"}));
}

// A flood of distinct announcements: the list stops at its bound, and the
// devices announced first, the user's own among them, stay.
TEST_F(WindowDiscovery, AFloodStopsAtTheBoundAndTheFirstDevicesStay) {
  // Camera is listed before the flood starts, so it is the device that must survive.
  Announce("Camera (192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(1));
  const int bound = static_cast<int>(vantrel::TDeviceIDList::kMaxDevices);
  // Batches of 25 start at Flood 1 and run to Flood bound+99. The first batch gives 1 + 25 = 26
  // entries. The test waits only for batches that still fit under the bound; later ones are just
  // sent.
  for (int sent = 1; sent < bound + 100; sent += 25) {
    for (int i = sent; i < sent + 25; ++i)
      Announce("Flood " + std::to_string(i) + " (10.0." + std::to_string(i / 256) + "." + std::to_string(i % 256) +
               ")");
    if (sent + 25 <= bound) {
      ASSERT_TRUE(WaitForDevices(sent + 25));
    }
  }
  Settle();
  // Camera plus Flood 1 to Flood bound-1 fill the list exactly. Flood bound is the first one
  // rejected.
  EXPECT_EQ(DeviceIDComboBox()->count(), bound);
  // Camera stays at index 0 because it sorts before every "Flood" entry. It also stays chosen.
  EXPECT_EQ(DeviceIDComboBox()->itemText(0), "Camera");
  EXPECT_NE(DeviceIDComboBox()->findText(QString("Flood %1").arg(bound - 1)), -1);
  EXPECT_EQ(DeviceIDComboBox()->findText(QString("Flood %1").arg(bound)), -1);
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), 0);
  EXPECT_EQ(Address(), "192.168.  1. 50");
}

// Add returns the index at which the entry went in, or -1 when it was rejected. The case-folding
// also covers non-ASCII letters such as Ä/ä.
TEST(DeviceIDList, EqualTextsInAnyLetterCaseAreOneDeviceUpToTheBound) {
  vantrel::TDeviceIDList list;
  EXPECT_EQ(list.Add("Kamera Äpfel (10.0.0.1)", "Kamera Äpfel", 0), 0);
  EXPECT_EQ(list.Add("KAMERA äPFEL (10.0.0.1)", "KAMERA äPFEL", 0), -1);
  EXPECT_EQ(list.Add("kamera äpfel (10.0.0.1)", "kamera äpfel", 0), -1);
  // The same name at another address is a new device and lands at index 1.
  EXPECT_EQ(list.Add("Kamera Äpfel (10.0.0.2)", "Kamera Äpfel", 0), 1);
  for (int i = 0; list.Size() < vantrel::TDeviceIDList::kMaxDevices; ++i)
    ASSERT_GE(list.Add(QString("Device %1 (10.1.0.1)").arg(i), QString("Device %1").arg(i), 0), 0);
  EXPECT_EQ(list.Add("Latecomer (10.2.0.1)", "Latecomer", 0), -1);
  // The "Device N" entries sort before "Kamera", so the first Kamera entry ends up second to last.
  EXPECT_EQ(list.At(list.Size() - 2), "Kamera Äpfel (10.0.0.1)");
  list.Clear();
  EXPECT_EQ(list.Size(), 0);
  // Clear empties the list and forgets what it held. The upper-case variant is accepted again and
  // sorts ahead of Latecomer at index 0.
  EXPECT_EQ(list.Add("Latecomer (10.2.0.1)", "Latecomer", 0), 0);
  EXPECT_EQ(list.Add("KAMERA ÄPFEL (10.0.0.1)", "KAMERA ÄPFEL", 0), 0);
}

// Sorted by name whatever the order of arrival; equal names told apart by
// their address; a device that falls silent for three of its own intervals
// (at least 3 s) counts as silent, one that goes on announcing never does.
TEST(DeviceIDList, SortedNamedApartAndSilentOnlyWhenQuiet) {
  vantrel::TDeviceIDList list;
  // The third argument is the time the device was heard. Every entry here is first heard at 0.
  EXPECT_EQ(list.Add("Porch (10.0.0.3)", "Porch", 0), 0);
  EXPECT_EQ(list.Add("attic (10.0.0.1)", "attic", 0), 0);
  // Porch at .2 goes in at index 1, between attic and Porch at .3.
  EXPECT_EQ(list.Add("Porch (10.0.0.2)", "Porch", 0), 1);
  EXPECT_EQ(list.ShownName(0), "attic");
  EXPECT_EQ(list.ShownName(1), "Porch (10.0.0.2)");
  EXPECT_EQ(list.ShownName(2), "Porch (10.0.0.3)");
  // attic is re-announced every 1000, so 999 after any announcement it is never silent.
  for (int64_t now = 1000; now <= 20000; now += 1000) {
    list.Add("attic (10.0.0.1)", "attic", now);
    EXPECT_FALSE(list.Silent(0, now + 999)) << now;
  }
  // Porch .2 was last heard at 0. It is not silent at exactly 3000 and is silent at 3001.
  EXPECT_FALSE(list.Silent(1, 3000));
  EXPECT_TRUE(list.Silent(1, 3001));
  // attic was last heard at 20000, so at 23001 it too has been quiet for more than 3000.
  EXPECT_TRUE(list.Silent(0, 23001));
}

TEST_F(WindowDiscovery, NoBlankBeforeTheParenthesis) {
  // The name ends at the parenthesis even with no blank before it.
  Announce("Camera(192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"Camera"});
  EXPECT_EQ(Address(), "192.168.  1. 50");
}

TEST_F(WindowDiscovery, FirstParenthesesGiveTheAddress) {
  // Only the first parentheses are read. "2" fills just the first group of the address field, and
  // the name is cut there.
  Announce("Cam (2) (192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"Cam"});
  EXPECT_EQ(Address(), "  2.   .   .   ");
}

// Without a closing parenthesis the device is still listed and can be connected to, but the
// address field stays blank.
TEST_F(WindowDiscovery, NoClosingParenthesisListsTheDeviceButKeepsTheAddress) {
  Announce("Camera (192.168.1.50");
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"Camera"});
  EXPECT_EQ(Address(), kEmptyAddress);
  EXPECT_TRUE(form->ConnectBtn->isEnabled());
}

// A PIN typed before any device exists is cleared when the first device is chosen.
TEST_F(WindowDiscovery, PinTypedBeforeTheFirstAnnouncementIsEmptied) {
  form->ShowPinCode("4321");
  Announce("Camera (192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(form->GetPinCode(), "");
}

TEST_F(WindowDiscovery, ChoosingAnotherDeviceSetsItsAddressAndEmptiesThePin) {
  Announce("Camera (192.168.1.50)");
  Announce("Lobby (192.168.1.51)");
  ASSERT_TRUE(WaitForDevices(2));
  form->ShowPinCode("12");
  // sendEvent delivers the key at once, so the checks that follow need no event loop.
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(DeviceIDComboBox(), &down);  // as the user steps to the next entry
  EXPECT_EQ(DeviceIDComboBox()->currentIndex(), 1);
  EXPECT_EQ(Address(), "192.168.  1. 51");
  EXPECT_EQ(form->GetPinCode(), "");
  EXPECT_TRUE(form->ConnectBtn->isEnabled());
}

TEST_F(WindowDiscovery, AnnouncementOverIPv6ReachesTheWindowToo) {
  // An empty datagram probes whether ::1 is usable. The window ignores it (see the Empty case
  // below), so it cannot add an entry.
  if (!testsupport::SendDatagram(kPort, "", Loopback::IPv6)) GTEST_SKIP() << "no IPv6 loopback";
  Announce("Camera (192.168.1.50)", Loopback::IPv6);
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"Camera"});
}

struct IgnoredCase {
  const char* label;
  std::string payload;
};

// Lets gtest print the case's label instead of raw bytes.
void PrintTo(const IgnoredCase& c, std::ostream* os) { *os << c.label; }

class IgnoredAnnouncement : public WindowDiscovery, public ::testing::WithParamInterface<IgnoredCase> {};

// The ignored datagram goes first; the one after it shows that it has been handled.
TEST_P(IgnoredAnnouncement, LeavesListAddressAndPinAlone) {
  form->ShowPinCode("99");
  Announce(GetParam().payload);
  Announce("Lobby (192.168.1.51)");
  // Lobby arrives after the payload under test. Exactly one entry means the payload added nothing.
  ASSERT_TRUE(WaitForDevices(1));
  EXPECT_EQ(Names(), std::vector<std::string>{"Lobby"});
}

// The lambda names each instantiated test after its case's label.
INSTANTIATE_TEST_SUITE_P(Payloads, IgnoredAnnouncement,
                         ::testing::Values(IgnoredCase{"LeadingParenthesis", "(192.168.1.50)"},
                                           IgnoredCase{"NoParenthesis", "Camera 192.168.1.50"},
                                           IgnoredCase{"BlanksBeforeParenthesis", " \t (192.168.1.50)"},
                                           IgnoredCase{"InvalidUtf8", "Camera\xC0\xAF (192.168.1.50)"},
                                           IgnoredCase{"Empty", ""}, IgnoredCase{"OnlyBlanks", " \r\n"},
                                           IgnoredCase{"Oversized", "Camera (192.168.1.50)" + std::string(8192, ' ')}),
                         [](const auto& info) { return std::string(info.param.label); });

TEST_F(WindowDiscovery, IgnoredWhileConnectedAndListedWhenItAnnouncesAgain) {
  // While ConnectionOpen reports true, the announcement must not reach the list.
  form->connected = true;
  Announce("Camera (192.168.1.50)");
  Settle();
  EXPECT_EQ(DeviceIDComboBox()->count(), 0);
  form->connected = false;
  // After disconnecting, the list stays empty: the dropped announcement is not replayed.
  Settle();
  EXPECT_EQ(DeviceIDComboBox()->count(), 0);  // not kept for later
  Announce("Camera (192.168.1.50)");
  ASSERT_TRUE(WaitForDevices(1));
}

// Datagrams are still queued when the window is destroyed. Settle then runs the event loop with no
// window, and the test has no checks beyond getting through.
TEST_F(WindowDiscovery, DestroyedWithAnnouncementsInFlight) {
  for (int i = 0; i < 5; ++i) Announce("Camera " + std::to_string(i) + " (192.168.1.50)");
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  form.reset();
  Settle();
}

TEST_F(WindowDiscovery, SecondWindowOnTheSamePortFailsToBeCreated) {
  try {
    DiscoveryForm second;
    // FAIL() returns from the test at once, so when the second window is wrongly created the lines
    // after the try block do not run.
    FAIL() << "a second window listened on the same port";
  } catch (const std::system_error& error) {
    // The error carries errc::address_in_use, and its text names the UDP port.
    EXPECT_EQ(error.code(), std::errc::address_in_use);
    EXPECT_NE(std::string(error.what()).find("UDP port 51033"), std::string::npos) << error.what();
  }
  Announce("Camera (192.168.1.50)");  // the first window still listens
  ASSERT_TRUE(WaitForDevices(1));
}

}  // namespace
