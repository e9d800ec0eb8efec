// The client's single-instance component and command line: the owner hears
// a later copy on the GUI thread; --help and --version answer without a
// window.
#include "client/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "client/command_line.h"
#include "tests/support/qt_wait.h"
#include "tests/support/test_env.h"

namespace {

TEST(SingleInstance, TheOwnerHearsALaterCopyOnTheGuiThread) {
  // A fresh folder as XDG_RUNTIME_DIR keeps this claim away from the channel of any copy that is
  // already running.
  const std::filesystem::path folder = testsupport::UniqueTempPath("instance-");
  std::filesystem::create_directories(folder);
  testsupport::SetTestEnv("XDG_RUNTIME_DIR", folder.string());
  int argc = 1;
  char name[] = "test";
  char* argv[] = {name, nullptr};
  // The application object must exist before the components, so that the owner's notification can
  // run on this thread.
  QCoreApplication app(argc, argv);
  {
    // The inner scope destroys both components before the variable is unset, the folder is removed
    // and the application goes.
    vantrel::TSingleInstance owner;
    ASSERT_TRUE(owner.Claim());
    int asked = 0;
    owner.OnAsked([&] { ++asked; });
    vantrel::TSingleInstance later;
    // The later copy's claim fails because the owner holds the channel; it asks the owner instead,
    // which must show up as exactly one call within 2000 ms.
    EXPECT_FALSE(later.Claim());
    EXPECT_TRUE(testsupport::WaitFor([&] { return asked == 1; }, 2000));
  }
  testsupport::UnsetTestEnv("XDG_RUNTIME_DIR");
  std::filesystem::remove_all(folder);
}

// starts is a prefix of the expected text; an empty prefix matches any text.
struct CommandCase {
  std::vector<std::string> args;
  vantrel::CommandLineAction::Kind kind;
  std::string starts;
};

class CommandLine : public testing::TestWithParam<CommandCase> {};

TEST_P(CommandLine, AnswersWithoutAWindow) {
  const vantrel::CommandLineAction action = vantrel::ParseCommandLine(GetParam().args);
  EXPECT_EQ(action.kind, GetParam().kind);
  EXPECT_TRUE(action.text.starts_with(GetParam().starts)) << action.text;
}

// A Qt option such as "-platform xcb" still gives kRun, while an unknown option like --bogus gives
// kError with a message.
INSTANTIATE_TEST_SUITE_P(
    Table, CommandLine,
    testing::Values(
        CommandCase{{"vantrel"}, vantrel::CommandLineAction::kRun, ""},
        CommandCase{{"vantrel", "-platform", "xcb"}, vantrel::CommandLineAction::kRun, ""},
        CommandCase{{"vantrel", "--help"}, vantrel::CommandLineAction::kHelp, "Usage: vantrel"},
        CommandCase{{"vantrel", "--version"}, vantrel::CommandLineAction::kVersion, "vantrel 1."},
        CommandCase{{"vantrel", "--bogus"}, vantrel::CommandLineAction::kError, "vantrel: unknown option --bogus"}));

}  // namespace
