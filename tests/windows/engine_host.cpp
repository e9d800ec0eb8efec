// engine_host: a Windows process that holds the engine as the client does,
// for the end-to-end tests under Wine. Loads Strova.dll from the program
// folder through the client's engine binding and obeys one command a line
// on standard input, answering each on standard output:
//   start W H   strova_startoutput(0, null, PORT, "video/x-raw", W, H, 30, 1) -> "started <result>"
//   end         strova_endoutput()                                           -> "ended <result>"
//   camera      the camera pipelines (Media Foundation's camera source and H.264
//               encoder), each started and ended at 640 x 480: strova_startplay into
//               a window of this process, strova_startstream to 127.0.0.1:PORT and
//               strova_startoutput with port 0 -> "camera play=<r> stream=<r> output=<r>"
//   quit        ends the output if running, releases the engine               -> "released"
// Usage: engine_host <program folder> <port>
// Main thread only; the engine's own threads run the pipeline.
#include <windows.h>

#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>

#include "client/engine_binding.h"

namespace {

template <typename Function>
Function* Bound(const char* name) {
  return reinterpret_cast<Function*>(platform::ResolveSymbol(vantrel::EngineHandle, name));
}

// Starts and ends each camera pipeline; the start results, as the engine gave them.
void RunCameraPipelines(int port) {
  const auto start_play = Bound<decltype(strova_startplay)>("strova_startplay");
  const auto end_play = Bound<decltype(strova_endplay)>("strova_endplay");
  const auto start_stream = Bound<decltype(strova_startstream)>("strova_startstream");
  const auto end_stream = Bound<decltype(strova_endstream)>("strova_endstream");
  HWND window = CreateWindowExW(0, L"STATIC", L"engine_host", WS_OVERLAPPEDWINDOW, 0, 0, 640, 480, nullptr, nullptr,
                                nullptr, nullptr);
  const int play = start_play(0, nullptr, "video/x-raw", 640, 480, 30, 1, reinterpret_cast<uintptr_t>(window));
  end_play();
  DestroyWindow(window);
  const int stream = start_stream(0, nullptr, "video/x-raw", 640, 480, 30, 1, "127.0.0.1", port);
  end_stream();
  const int output = vantrel::Engine.strova_startoutput(0, nullptr, 0, "video/x-raw", 640, 480, 30, 1);
  vantrel::Engine.strova_endoutput();
  std::printf("camera play=%d stream=%d output=%d\n", play, stream, output);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: engine_host <program folder> <port>\n");
    return 2;
  }
  const int port = std::stoi(argv[2]);
  vantrel::LoadMediaEngine(argv[1]);
  if (!vantrel::EngineLoaded) {
    std::printf("not loaded\n");
    return 1;
  }
  std::printf("loaded\n");
  std::fflush(stdout);
  const auto& engine = vantrel::Engine;
  std::string line;
  while (std::getline(std::cin, line)) {
    std::istringstream words(line);
    std::string command;
    words >> command;
    if (command == "start") {
      int width = 0, height = 0;
      words >> width >> height;
      std::printf("started %d\n", engine.strova_startoutput(0, nullptr, port, "video/x-raw", width, height, 30, 1));
    } else if (command == "end") {
      std::printf("ended %d\n", engine.strova_endoutput());
    } else if (command == "camera") {
      RunCameraPipelines(port);
    } else if (command == "quit") {
      break;
    } else {
      std::printf("unknown %s\n", command.c_str());
    }
    std::fflush(stdout);
  }
  engine.strova_endoutput();
  vantrel::UnloadMediaEngine();
  std::printf("released\n");
  return 0;
}
