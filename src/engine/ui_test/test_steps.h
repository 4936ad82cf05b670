#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "engine/record/ini_file.h"
#include "engine/ui_test/page_table.h"

namespace velmor {

// Seconds the UI test driver waits after each step and between two looks at
// whether a page is complete.
inline constexpr int IDLE_TIME = 3;

// A failure of the UI test driver: an unknown page or element, a configured value
// of the wrong form, a configuration that could not be read. The driver prints it
// and ends the program with status 1.
class UiTestError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// One action of a present option, with the option's configured value as written.
struct TestStep {
  std::string page_key;
  const TestOption* option = nullptr;  // an entry of GUI_PAGE_INFO
  const TestAction* action = nullptr;  // one of the option's actions
  std::string value;
};

// What the test configuration asks of one page entry.
struct PageTestPlan {
  std::string page_key;
  bool has_section = false;
  std::vector<TestStep> steps;  // the table's option order, each option's actions in order
  bool next = false;            // "next" is present: advance once more after the steps
  bool exit = false;            // "exit" is present: close the wizard after the steps
  std::vector<std::string> unknown_options;  // names in the section the page does not have
};

// The plan for the page: the options of the page's section (section names match
// exactly, option names in any letter case). Throws UiTestError for a page key
// the table does not have. Values are not looked at here; `resolve_test_step`
// reads each when its step is applied.
PageTestPlan plan_page_test(std::string_view page_key, const IniFile& config);

// A step with its value read into the form its operation takes.
struct ResolvedTestStep {
  TestOperation operation = TestOperation::click;
  std::string element;
  bool apply = true;  // false: a Bool option set to "False" whose action takes no value
  bool checked = false;             // set_checked, set_page_flag
  std::string text;                 // set_text
  std::vector<std::string> items;   // page_operation
};

// Reads the step's value: "True" or "False" exactly where a Bool is wanted, a
// bracketed list of quoted texts for a page operation, any text for set_text.
// An option of type Bool whose action takes no value (a click, a check set to
// true) must still say "True" or "False", and "False" leaves the action out: a
// configuration that says remove_all = False must not remove anything. Throws
// UiTestError naming the option, the page and the value when the value has the
// wrong form.
ResolvedTestStep resolve_test_step(const TestStep& step);

// The value as the driver prints it: "****" for the proxy password.
std::string shown_value(const TestStep& step);

// "Info: " and the step: option, element, operation and the shown value.
std::string describe_test_step(const TestStep& step);

// "Info: ****** <page key> ******".
std::string page_banner(std::string_view page_key);

}  // namespace velmor
