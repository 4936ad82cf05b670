#pragma once

#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/core/options.h"
#include "engine/core/user_interface.h"
#include "engine/log/console_logger.h"
#include "engine/uninstall/program_runner.h"
#include "support/temp_dir.h"

namespace velmor::testing {

// A small installer catalogue of release 12.1 build 177.
inline constexpr const char* TEST_CATALOGUE = R"xml(<installer>
  <product key="lumetra" name="Lumetra Subscription Edition" version="12.1" build="177">
    <instanceguid>lumetra/linux/instanceguid.txt</instanceguid>
  </product>
  <product key="lumetra_64bit" name="Lumetra Subscription Edition (64-bit)" parent="lumetra">
    <instanceguid>lumetra/linux64/instanceguid64.txt</instanceguid>
  </product>
  <product key="lumetra_free" name="Lumetra Web Edition">
    <instanceguid>lumetra/linux/instanceguid.txt</instanceguid>
  </product>
  <product key="lumetra_free_64bit" name="Lumetra Web Edition (64-bit)" parent="lumetra_free">
    <instanceguid>lumetra/linux64/instanceguid64.txt</instanceguid>
  </product>
  <product key="sylvar" name="Sylvar DSP Builder">
    <instanceguid>lumetra/sylvar/bin/instanceguid.txt</instanceguid>
  </product>
  <product key="orvikeds" name="Orvik Embedded Design Suite">
    <instanceguid>orvikeds/bin/instanceguid.txt</instanceguid>
  </product>
</installer>)xml";

// A temporary directory with "target", an installation made by hand, beside
// "outside", which nothing may touch; the options record of a Linux run of
// release 12.1 build 177 with the test catalogue.
class InstallationFixture {
 public:
  InstallationFixture();

  std::string target() const { return (dir / "target").string(); }
  std::string in_target(const std::string& rel) const { return target() + "/" + rel; }

  // Installs a product by hand: `files` (relative to the target) with their
  // contents, its marker file, and its lists in its product directory: the
  // installed-files list naming every file (absolute paths) and the marker, and
  // the existing-files list naming `existing` (paths relative to the target).
  void install(const std::string& product, const std::vector<std::string>& files,
               const std::vector<std::string>& existing = {});
  // Writes the installation record with a section per product of that release.
  void write_record(const std::vector<std::string>& products, const std::string& version = "12.1",
                    const std::string& build = "177");

  TempDir dir;
  Options options;
  std::unique_ptr<Parser> catalogue;
  std::ostringstream console;
  ConsoleLogger logger;
};

// The product's marker path relative to the target, from the test catalogue.
std::string marker_of(const std::string& product);
// Its product directory relative to the target.
std::string product_dir_of(const std::string& product);

// A front-end that answers from a script and records what it was asked and shown.
class ScriptedUserInterface : public UserInterface {
 public:
  struct Busy {
    std::string text;
    std::vector<int> values;
    bool closed = false;
  };

  Answer answer = Answer::yes;
  std::vector<Question> asked;
  std::vector<std::pair<MessageType, std::string>> shown;
  std::vector<std::shared_ptr<Busy>> busy_notices;

  Answer ask(const Question& question) override;
  void show(MessageType type, const std::string& text) override;
  std::unique_ptr<BusyNotice> busy(const std::string& text) override;
};

// Runs nothing: answers what the test scripted and records the command lines.
class ScriptedRunner : public ProgramRunner {
 public:
  ProgramRun result{true, 0, ""};
  std::function<void()> on_run;  // what the uninstaller does while it runs
  std::vector<std::string> commands;

  ProgramRun run_and_wait(const std::string& command_line) override;
};

}  // namespace velmor::testing
