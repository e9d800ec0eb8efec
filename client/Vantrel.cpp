// Program entry (see Vantrel.h). Main thread only.
#include "client/Vantrel.h"

#include <QApplication>
#include <QMessageBox>
#include <cstdio>
#include <exception>
#include <string>
#include <vector>

#include "client/VantrelUnit.h"
#include "client/command_line.h"
#include "client/engine_binding.h"
#include "client/single_instance.h"
#include "platform/console.h"
#include "platform/heap.h"

namespace vantrel {
namespace {

// An error that escaped start-up or the message loop: shown, then the
// program ends with a failure code.
int ReportUnhandledError(const char* text) {
  QMessageBox::critical(nullptr, "Vantrel", QString::fromUtf8(text));
  return 1;
}

}  // namespace

int RunVantrel(int argc, char** argv, const std::string& program_folder) {
  const CommandLineAction action = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
  if (action.kind != CommandLineAction::kRun) {
    platform::UseParentConsole();
    std::fputs(action.text.c_str(), action.kind == CommandLineAction::kError ? stderr : stdout);
    return action.kind == CommandLineAction::kError ? 2 : 0;
  }
  // A second copy brings the first one's window to the front and ends.
  TSingleInstance instance;
  if (!instance.Claim()) {
    platform::UseParentConsole();
    std::fputs("Vantrel is already running: its window was brought to the front.\n", stdout);
    return 0;
  }
  // Before the engine makes threads: every session's streaming threads would
  // otherwise leave heap arenas of their own behind.
  platform::LimitHeapArenas();
  LoadMediaEngine(program_folder);
#ifndef _WIN32
  // The preview is drawn into an X11 window, so the client runs on xcb (also
  // under Wayland, through XWayland) unless told otherwise.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "xcb");
#endif
  QGuiApplication::setHighDpiScaleFactorRoundingPolicy(Qt::HighDpiScaleFactorRoundingPolicy::PassThrough);
  QApplication app(argc, argv);
  try {
    int result = 0;
    {
      TVantrelForm form;
      form.show();
      instance.OnAsked([&form] {
        if (form.isMinimized()) form.showNormal();
        form.raise();
        form.activateWindow();
      });
      result = app.exec();
      UnloadMediaEngine();
    }  // the window and its components go only after the engine
    return result;
  } catch (const std::exception& error) {
    return ReportUnhandledError(error.what());
  }
}

}  // namespace vantrel
