// The UI test configuration: the input is written to a file, read through the
// installation record's reader as the wizard reads it in test mode, and every
// page of the driver's table is planned, each step described and its value read
// as the driver would apply it. Only the driver's own error escapes, and nothing
// printed (step lines, errors, notes on unknown options) depends on the proxy
// password: the same file with another password prints the same lines.

#include <string>
#include <vector>

#include "engine/platform/context.h"
#include "engine/record/installation_record.h"
#include "engine/ui_test/test_steps.h"
#include "fuzz_support.h"

namespace {

const velmor::fuzz::ScratchDir& scratch() {
  static const velmor::fuzz::ScratchDir dir;
  return dir;
}

// Every line the driver would print for the configuration, page by page.
std::vector<std::string> printed(const velmor::IniFile& config) {
  std::vector<std::string> lines;
  for (const velmor::TestPageInfo& page : velmor::GUI_PAGE_INFO) {
    lines.push_back(velmor::page_banner(page.key));
    velmor::PageTestPlan plan;
    try {
      plan = velmor::plan_page_test(page.key, config);
    } catch (const velmor::UiTestError& e) {
      FUZZ_CHECK(false, std::string("a page of the table is not planned: ") + e.what());
    }
    FUZZ_CHECK(plan.has_section == config.has_section(std::string(page.key)), "section presence differs");
    for (const std::string& name : plan.unknown_options) lines.push_back("unknown " + name);
    for (const velmor::TestStep& step : plan.steps) {
      lines.push_back(velmor::describe_test_step(step));
      try {
        const velmor::ResolvedTestStep resolved = velmor::resolve_test_step(step);
        FUZZ_CHECK(resolved.element == step.action->element, "a step acts on another element");
        if (resolved.operation == velmor::TestOperation::set_text)
          FUZZ_CHECK(resolved.text == step.value, "a text is not set as configured");
      } catch (const velmor::UiTestError& e) {
        lines.push_back(std::string("Error : ") + e.what());
      }
    }
    lines.push_back(std::string("next ") + (plan.next ? "1" : "0") + (plan.exit ? "1" : "0"));
  }
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string path = scratch().write("ui_test.ini", velmor::fuzz::as_text(data, size));
  velmor::Options options;
  options.platform = "linux";
  static const velmor::platform::Context context = velmor::platform::native_context();
  velmor::InstallationConfigData config(options, context);
  config.read_test_config_file(path);

  const std::vector<std::string> lines = printed(config.data);
  const std::optional<std::string> password = config.data.get("installer_setup_page", "web_proxy_password");
  if (password) {
    for (const char* other : {"", "another password"}) {
      velmor::IniFile changed = config.data;
      changed.set("installer_setup_page", "web_proxy_password", other);
      FUZZ_CHECK(printed(changed) == lines, "a printed line depends on the proxy password");
    }
  }
  return 0;
}
