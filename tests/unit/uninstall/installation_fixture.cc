#include "installation_fixture.h"

#include <filesystem>

#include "engine/files/product_locations.h"
#include "engine/uninstall/uninstall_names.h"
#include "support/fake_context.h"

namespace velmor::testing {

InstallationFixture::InstallationFixture()
    : logger(false, console, velmor::testing::context_with_environment({})) {
  dir.write("outside/secret.txt", "secret");
  std::filesystem::create_directories(dir / "target");
  catalogue = std::make_unique<Parser>(TEST_CATALOGUE);
  options.doc = catalogue.get();
  options.version = "12.1";
  options.build = "177";
  options.target_dir = target();
  options.platform = "linux";
}

std::string marker_of(const std::string& product) {
  static const std::map<std::string, std::string> markers = {
      {"lumetra", "lumetra/linux/instanceguid.txt"},
      {"lumetra_64bit", "lumetra/linux64/instanceguid64.txt"},
      {"lumetra_free", "lumetra/linux/instanceguid.txt"},
      {"lumetra_free_64bit", "lumetra/linux64/instanceguid64.txt"},
      {"sylvar", "lumetra/sylvar/bin/instanceguid.txt"},
      {"orvikeds", "orvikeds/bin/instanceguid.txt"},
  };
  return markers.at(product);
}

std::string product_dir_of(const std::string& product) {
  return get_product_install_dir(product, "linux");
}

void InstallationFixture::install(const std::string& product, const std::vector<std::string>& files,
                                  const std::vector<std::string>& existing) {
  std::string listed;
  for (const std::string& file : files) {
    dir.write("target/" + file, "content of " + file);
    listed += in_target(file) + "\n";
  }
  dir.write("target/" + marker_of(product), "{" + product + "-guid}\n");
  listed += in_target(marker_of(product)) + "\n";
  std::string kept;
  for (const std::string& file : existing) kept += in_target(file) + "\n";
  const std::string product_dir = "target/" + product_dir_of(product) + "/";
  dir.write(product_dir + installed_files_list_name(product), listed);
  dir.write(product_dir + existing_files_list_name(product), kept);
}

void InstallationFixture::write_record(const std::vector<std::string>& products,
                                       const std::string& version, const std::string& build) {
  std::string text = "[Settings]\ndestination_dir = " + target() + "\n\n";
  for (const std::string& product : products) {
    text += "[" + product + "]\nproduct_name = Recorded " + product + "\nversion = " + version +
            "\nbuild = " + build + "\ninstanceguid = " + in_target(marker_of(product)) +
            "\ncomponents = []\n\n";
  }
  dir.write("target/installer/velmor_installer.ini", text);
}

Answer ScriptedUserInterface::ask(const Question& question) {
  asked.push_back(question);
  return answer;
}

void ScriptedUserInterface::show(MessageType type, const std::string& text) {
  shown.emplace_back(type, text);
}

namespace {
class RecordedBusy : public BusyNotice {
 public:
  explicit RecordedBusy(std::shared_ptr<ScriptedUserInterface::Busy> busy) : busy_(std::move(busy)) {}
  ~RecordedBusy() override { busy_->closed = true; }
  void elapsed(int seconds) override { busy_->values.push_back(seconds); }

 private:
  std::shared_ptr<ScriptedUserInterface::Busy> busy_;
};
}  // namespace

std::unique_ptr<BusyNotice> ScriptedUserInterface::busy(const std::string& text) {
  auto record = std::make_shared<Busy>();
  record->text = text;
  busy_notices.push_back(record);
  return std::make_unique<RecordedBusy>(record);
}

ProgramRun ScriptedRunner::run_and_wait(const std::string& command_line) {
  commands.push_back(command_line);
  if (on_run) on_run();
  return result;
}

}  // namespace velmor::testing
