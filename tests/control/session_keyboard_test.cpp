// The window from the keyboard alone, against a scripted device on loopback
// and the fake engine: Tab and Shift-Tab through device, address, the four
// PIN boxes and Connect; Enter connecting from any of them; a pasted PIN;
// stray letters in the address field; Escape hanging up.
#include <QClipboard>
#include <QTest>

#include "tests/control/session_fixture.h"

namespace sessiontest {
namespace {

// Each test starts with an empty PIN, an active window, one device entry named Camera and focus in
// the device box, which fixes the Tab counts and the device name in status texts.
class KeyboardTest : public SessionWindowTest {
 protected:
  void SetUp() override {
    SessionWindowTest::SetUp();
    // Without a private network the base has skipped and made no window.
    if (IsSkipped()) return;
    form->ShowPinCode("");
    form->activateWindow();
    // Key clicks go to the focus widget, which needs an active window.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    form->DeviceIDComboBox->addItem("Camera");
    form->DeviceIDComboBox->setFocus();
    QCoreApplication::processEvents();
  }
  static QWidget* Focus() { return QApplication::focusWidget(); }
  static void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    // Events are processed after each key so that a focus move is done before the next Focus()
    // call reads it.
    QTest::keyClick(Focus(), static_cast<Qt::Key>(key), modifiers);
    QCoreApplication::processEvents();
  }
  // Connects with Enter in the focused control and returns the login line.
  std::string EnterLogsIn() {
    Press(Qt::Key_Return);
    // No login line can equal this text, so a failed connect shows up in the comparison.
    if (!WaitFor([&] { return form->ConnectionOpen(); }) || !server.Accept()) return "no connection";
    return server.Received(ExpectedLogin().size(), 2000);
  }
};

TEST_F(KeyboardTest, TabAndShiftTabGoRoundTheLoginControlsInOrder) {
  const std::vector<QWidget*> order = {form->DeviceIDComboBox, form->DeviceIPEdit, form->PinEdit1,  form->PinEdit2,
                                       form->PinEdit3,         form->PinEdit4,     form->ConnectBtn};
  // Seven Tabs from the device box: step 7 gives 7 % 7 = 0, so the last Tab wraps back to the
  // device box.
  for (size_t step = 1; step <= order.size(); ++step) {
    Press(Qt::Key_Tab);
    ASSERT_EQ(Focus(), order[step % order.size()]) << "Tab " << step;
    // Steps 2 to 5 reach PinEdit1 to PinEdit4, and each must be shown once reached even though the
    // PIN is empty.
    if (step >= 2 && step <= 5) {
      EXPECT_TRUE(order[step]->isVisible()) << "the box opens as it is reached";
    }
  }
  // Starting again from the device box, Shift-Tab walks the list backwards: step 6 is Connect,
  // step 0 the device box.
  for (int step = static_cast<int>(order.size()) - 1; step >= 0; --step) {
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(Focus(), order[step]) << "Shift-Tab to " << step;
  }
}

TEST_F(KeyboardTest, FromLaunchToPreviewWithTheKeyboardAlone) {
  Press(Qt::Key_Tab);
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focus(), form->PinEdit1);
  for (const char digit : std::string("4711")) QTest::keyClick(Focus(), digit);
  Settle(200);  // box 4 opens again with its digit selected
  EXPECT_EQ(form->GetPinCode(), "4711");
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focus(), form->ConnectBtn);
  ASSERT_EQ(EnterLogsIn(), ExpectedLogin());
  EXPECT_TRUE(MainPanelInFront());
  ASSERT_TRUE(server.Send("OK=320x240\n"));
  ASSERT_TRUE(WaitForCalls(2));
  EXPECT_EQ(EngineCalls(), (Calls{StartOutput(320, 240), PlayOn()}));
  EXPECT_EQ(StatusText(), "Waiting for video\u2026");
  // Escape hangs up.
  form->activateWindow();
  Press(Qt::Key_Escape);
  ASSERT_TRUE(ReaderEnded());
  ExpectLoginState();
  EXPECT_EQ(StatusText(), "Disconnected from Camera");
}

// Enter connects from every control of the login panel.
class EnterIn : public KeyboardTest, public testing::WithParamInterface<int> {};

TEST_P(EnterIn, Connects) {
  // The fixture emptied the PIN, and the expected login line needs 4711 again.
  form->ShowPinCode("4711");
  for (int tab = 0; tab < GetParam(); ++tab) Press(Qt::Key_Tab);
  EXPECT_EQ(EnterLogsIn(), ExpectedLogin());
}

// 0, 1, 3 and 6 Tabs from the device box land on the device box, the address, PinEdit2 and
// Connect.
INSTANTIATE_TEST_SUITE_P(Tabs, EnterIn, testing::Values(0, 1, 3, 6));

struct PasteCase {
  std::string clipboard;
  int box;  // pasted into
  std::string pin;
};

class PastedPin : public KeyboardTest, public testing::WithParamInterface<PasteCase> {};

TEST_P(PastedPin, SpreadsOverTheBoxes) {
  form->ShowPinCode("9999");
  form->PinPanel1Click(form->PinPanels()[GetParam().box - 1]);
  QGuiApplication::clipboard()->setText(QString::fromStdString(GetParam().clipboard));
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form->GetPinCode().toStdString(), GetParam().pin);
}

// Four digits fill all boxes from whichever box they are pasted into; blanks, newlines and a dash
// are dropped; two digits in box 3 replace only boxes 3 and 4, giving 9956; letters or five digits
// leave 9999.
INSTANTIATE_TEST_SUITE_P(Table, PastedPin,
                         testing::Values(PasteCase{"1234", 2, "1234"}, PasteCase{" 12 34\n", 1, "1234"},
                                         PasteCase{"12-34", 4, "1234"}, PasteCase{"56", 3, "9956"},
                                         PasteCase{"abcd", 1, "9999"}, PasteCase{"12345", 1, "9999"}));

TEST_F(KeyboardTest, StrayLettersAndPastesLeaveTheAddress) {
  form->DeviceIPEdit->setText("192.168.1.50");
  const QString address = form->DeviceIPEdit->text();
  Press(Qt::Key_Tab);
  ASSERT_EQ(Focus(), form->DeviceIPEdit);
  form->DeviceIPEdit->selectAll();
  QTest::keyClicks(Focus(), "abc");
  EXPECT_EQ(form->DeviceIPEdit->text(), address);
  QGuiApplication::clipboard()->setText("hello");
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(form->DeviceIPEdit->text(), address);
  QGuiApplication::clipboard()->setText("10.0.0.7");
  Press(Qt::Key_V, Qt::ControlModifier);
  // Spaces are removed before comparing, since the masked field's text may hold blanks.
  EXPECT_EQ(form->DeviceIPEdit->text().remove(u' '), "10.0.0.7");
}

}  // namespace
}  // namespace sessiontest
