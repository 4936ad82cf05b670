/*
 * Supplies services that answer like a Linux machine on either host. In the Windows build a
 * wrapper owns the native services, forwards the questions about processor, processes and disks to
 * them, and gives fixed refusals for the rest. Elsewhere the native services are handed out
 * directly.
 */
#include "support/linux_os_services.h"

namespace velmor::testing {

#ifdef _WIN32
namespace {

class LinuxOsServices final : public platform::OsServices {
 public:
  std::string platform_word() const override { return "linux"; }
  bool is_64bit() const override { return machine_->is_64bit(); }
  // Just these two fields are filled. The others keep their defaults, so details of the Windows
  // host do not show up in a description that claims to be Linux.
  platform::SystemDescription system_description() const override {
    platform::SystemDescription description;
    description.platform_word = "linux";
    description.processor = machine_->system_description().processor;
    return description;
  }
  // The returned text is the reason why no restart happens; the request itself is not looked at.
  std::optional<std::string> restart(const platform::RestartRequest&) override {
    return "The installer does not restart Linux machines; restart the computer yourself.";
  }
  std::optional<std::string> registry_value(platform::RegistryView, const std::string&,
                                            const std::string&) const override {
    return std::nullopt;
  }
  std::vector<std::string> registry_subkeys(platform::RegistryView, const std::string&) const override { return {}; }
  std::optional<std::string> special_folder(const std::string&) const override { return std::nullopt; }
  bool create_shortcut(const std::string&, const std::string&, const std::string&, const std::string&) override {
    return false;
  }
  std::vector<platform::RunningProgram> running_programs() const override { return machine_->running_programs(); }
  bool start_hidden_detached(const std::vector<std::string>& argv, const std::string& working_dir) override {
    return machine_->start_hidden_detached(argv, working_dir);
  }
  std::uint64_t free_disk_space(const std::string& existing_path) const override {
    return machine_->free_disk_space(existing_path);
  }

 private:
  // Created with the wrapper and owned by it, so the forwarding methods can use it without a null
  // check.
  std::unique_ptr<platform::OsServices> machine_ = platform::make_native_os_services();
};

}  // namespace

std::shared_ptr<platform::OsServices> linux_os_services() { return std::make_shared<LinuxOsServices>(); }
#else
std::shared_ptr<platform::OsServices> linux_os_services() { return platform::make_native_os_services(); }
#endif

}  // namespace velmor::testing
