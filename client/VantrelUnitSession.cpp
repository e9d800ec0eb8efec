// TVantrelForm's control session: connecting (through Connecting, off the
// GUI thread), the reader's run handler, what replies do, disconnect, close
// query and close, the engine's output and preview, and what the status line
// says of them. Everything runs on the GUI thread except
// IdThreadComponent1Run, which reaches the window and the engine only
// through HandOver.
#include <QCloseEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QLabel>
#include <QThread>
#include <QTimer>
#include <chrono>

#include "client/VantrelUnit.h"
#include "client/engine_binding.h"
#include "client/mask_edit.h"
#include "client/video_port.h"

namespace {

constexpr int32_t kFrameRate = 30;
constexpr int kFrameFlowPollMs = 250;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

bool TVantrelForm::ConnectionOpen() const { return IdTCPClient1.Connected(); }

void TVantrelForm::ConnectBtnMouseUp(QObject*, Qt::MouseButton, TShiftState, int, int) {
  DeviceIDComboBox->setFocus();
  if (ConnectionOpen() || Connecting.InProgress()) {
    ConnectBtn->setEnabled(false);
    return;
  }
  // The reader of a lost connection may still be handing over its reset;
  // it comes first, as the loss did.
  WaitForReaderEnd();
  IdTCPClient1.Host = DeviceIPEdit->text().toStdString();
  ConnectBtn->setEnabled(false);
  ConnectedBoxLabel->SetText(DeviceIDComboBox->currentText());
  IdTCPClient1.ConnectTimeout = vantrel::kConnectTimeoutMs;
  // The login line is taken now: announcements during the connect may
  // empty the PIN boxes.
  LoginLine = vantrel::LoginLine(LocalName.toStdU16String(), GetPinCode().toStdU16String());
  Status.SetDevice(DeviceIDComboBox->currentText().toStdString(), DeviceIPEdit->text().toStdString());
  Status.Set(vantrel::SessionStatus::kConnecting);
  ShowStatus();
  Connecting.Start(
      IdTCPClient1.Host, IdTCPClient1.Port, IdTCPClient1.ConnectTimeout,
      [this](std::unique_ptr<platform::TcpSocket> connected) { ConnectAttemptDone(std::move(connected)); });
}

void TVantrelForm::ConnectAttemptDone(std::unique_ptr<platform::TcpSocket> connected) {
  if (IdTCPClient1.Adopt(std::move(connected))) return;
  ConnectBtn->setEnabled(true);
  Status.Set(vantrel::SessionStatus::kUnreachable);
  ShowStatus();
}

bool TVantrelForm::CancelConnect() {
  if (!Connecting.InProgress()) return false;
  Connecting.Cancel();
  ConnectBtn->setEnabled(true);
  Status.Set(vantrel::SessionStatus::kCancelled);
  ShowStatus();
  return true;
}

void TVantrelForm::EscapeKeyPress(QObject*) {
  if (!CancelConnect()) BackImgMouseUp(BackImg, Qt::LeftButton, {}, 0, 0);
}

void TVantrelForm::IdTCPClient1Connected(QObject*) {
  MainPanel->raise();
  MaximizeImg->setEnabled(true);
  ReaderSession = HandOver.Session();
  Status.Set(vantrel::SessionStatus::kWaitingForVideo);
  ShowStatus();
  IdThreadComponent1.Activate();
}

void TVantrelForm::IdThreadComponent1Run(QObject*) {
  try {
    vantrel::RunReplyReader(
        IdTCPClient1, HandOver, ReaderSession, LoginLine,
        {[this](vantrel::VideoSize size) {
           resW = size.width;
           resH = size.height;
           StartVideoOutput();
           if (!vantrel::OutputActive) return EndSessionWithoutOutput();
           TogglePreview();
         },
         // A lost connection resets the window as a disconnect does.
         [this] {
           Status.Set(vantrel::SessionStatus::kLost);
           IdTCPClient1Disconnected(this);
         },
         [this](vantrel::SessionStatus why, const std::string& detail) { Status.Set(why, detail); }});
  } catch (...) {
    // A reader error ends the reader, silently.
  }
  IdThreadComponent1.Deactivate();
}

void TVantrelForm::IdTCPClient1Disconnected(QObject*) {
  // Replies of this session still on their way to this thread are dropped.
  HandOver.EndSession();
  ConnectBtn->setEnabled(true);
  EndVideoOutput();
  PreviewFailed = false;
  if (isMaximized()) {
    MaximizeImgMouseUp(this, Qt::LeftButton, {}, 0, 0);
  } else {
    ResizeWindow(vantrel::kDesignWindowSize.width(), vantrel::kDesignWindowSize.height());
  }
  DeviceIDList->Clear();
  DeviceIDComboBox->clear();
  DeviceIPEdit->clear();
  LoginPanel->raise();
  MaximizeImg->setEnabled(false);
  ShowPinCode(QString());
  // The keyboard starts over where it starts at launch.
  DeviceIDComboBox->setFocus();
  Status.SessionEnded();
  ShowStatus();
}

void TVantrelForm::BackImgMouseUp(QObject*, Qt::MouseButton, TShiftState, int, int) {
  if (CancelConnect() || !ConnectionOpen()) return;
  try {
    IdTCPClient1.Disconnect();
  } catch (...) {
  }
  WaitForReaderEnd();
  LoginPanel->raise();
}

void TVantrelForm::FormCloseQuery(QObject*, bool& CanClose) {
  // The engine is released once the message loop has ended: from here on no
  // hand-over is carried out, and a waiting reader simply ends.
  HandOver.Close();
  Connecting.Cancel();
  try {
    EndVideoOutput();
    IdTCPClient1.Disconnect();
  } catch (...) {
  }
  CanClose = true;
}

void TVantrelForm::FormClose(QObject*, TCloseAction&) {
  IdTCPClient1.Disconnect();
  IdThreadComponent1.Deactivate();
}

void TVantrelForm::closeEvent(QCloseEvent* event) {
  bool can_close = true;
  FormCloseQuery(this, can_close);
  if (!can_close) {
    event->ignore();
    return;
  }
  TCloseAction action = TCloseAction::caHide;
  FormClose(this, action);
  event->accept();
}

void TVantrelForm::StartVideoOutput() {
  if (vantrel::OutputActive) return;
  vantrel::PreviewActive = false;
  if (!vantrel::EngineLoaded) return;
  char media_type[32] = "video/x-raw";
  vantrel::OutputActive =
      vantrel::Engine.strova_startoutput(0, nullptr, vantrel::kVideoPort, media_type, static_cast<int32_t>(resW),
                                         static_cast<int32_t>(resH), kFrameRate, 1) > 0;
  // A failed start may have left the frame queue open: end it, so that the
  // next start finds no region without owner.
  if (!vantrel::OutputActive) {
    vantrel::Engine.strova_endoutput();
    return;
  }
  FrameFlow.Begin(NowMs());
  FrameFlowTimer->start(kFrameFlowPollMs);
}

void TVantrelForm::EndSessionWithoutOutput() {
  // Checked once the engine has let go of the port: a program of its own
  // holds it, or the engine failed otherwise.
  Status.Set(vantrel::UdpPortHeld(vantrel::kVideoPort) ? vantrel::SessionStatus::kVideoPortInUse
                                                       : vantrel::SessionStatus::kCameraFailed);
  IdTCPClient1.Disconnect();
}

void TVantrelForm::EndVideoOutput() {
  FrameFlowTimer->stop();
  FrameFlow.End();
  if (!vantrel::OutputActive) return;
  vantrel::Engine.strova_endoutput();
  vantrel::PreviewActive = false;
  vantrel::OutputActive = false;
}

void TVantrelForm::TogglePreview() {
  if (!vantrel::OutputActive) return;
  if (vantrel::PreviewActive) {
    vantrel::Engine.strova_playoff();
    vantrel::PreviewActive = false;
  } else {
    vantrel::PreviewActive = vantrel::Engine.strova_playon(static_cast<uintptr_t>(DisplayPanel->winId())) > 0;
    PreviewFailed = !vantrel::PreviewActive;
    ShowStatus();
  }
}

void TVantrelForm::FrameFlowTimerTimer(QObject*) {
  const vantrel::SessionStatus flow = FrameFlow.Poll(NowMs());
  if (flow == Status.Status()) return;
  Status.Set(flow);
  ShowStatus();
}

void TVantrelForm::ShowStatus() {
  const QString sentence = QString::fromStdString(Status.Sentence());
  StatusLabel->SetText(sentence);
  StatusLabel->setAccessibleDescription(sentence);
  QPalette colours = StatusLabel->palette();
  colours.setColor(QPalette::WindowText, Status.Failure() ? vantrel::kFailureRed : vantrel::kCaptionGrey);
  StatusLabel->setPalette(colours);
  DisplayPanel->SetCaption(QString::fromStdString(Status.PreviewCaption(PreviewFailed)));
}

void TVantrelForm::ShowIdleStatus() {
  if (Connecting.InProgress() || ConnectionOpen()) return;
  Status.SetIdle(DeviceIDComboBox->count() > 0, DeviceIDComboBox->currentText().toStdString());
  ShowStatus();
}

void TVantrelForm::WaitForReaderEnd() {
  while (IdThreadComponent1.Active()) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    QThread::msleep(5);
  }
}

void TVantrelForm::ReleaseControlSession() {
  HandOver.Close();
  Connecting.Cancel();
  IdTCPClient1.OnDisconnected = nullptr;
  IdTCPClient1.Disconnect();
  IdThreadComponent1.TerminateAndWaitFor();
}
