#pragma once

#include <string_view>
#include <vector>

namespace velmor {

// What an action of the UI test driver does to a named element of a page. The set
// is closed: a configured value only ever becomes a check state, a text or a list
// of texts handed to one of these operations.
enum class TestOperation {
  set_checked,     // a check box or radio button: checked to the value, or to true
  set_text,        // a line edit: the value as it stands
  click,           // a button
  page_operation,  // a page's own operation taking a list of texts
  set_page_flag,   // a page's own boolean flag
};

struct TestAction {
  TestOperation operation;
  std::string_view element;  // the widget's objectName, or the page operation's or flag's name
  bool always_true = false;  // set_checked to true whatever the configured value
};

// One option of a page in the test configuration. Type and default are
// documentation for whoever writes a configuration; the driver does not use them.
struct TestOption {
  std::string_view name;
  std::string_view type;  // "Bool", "String" or "Array"
  std::string_view default_value;
  std::string_view description;
  std::vector<TestAction> actions;  // applied in this order when the option is present
};

struct TestPageInfo {
  std::string_view key;  // the page key, which is also the configuration's section name
  int id;                // the page's id in the wizard
  std::vector<TestOption> options;  // in the order the driver applies them
};

// Every page that carries the test driver's hook, with its options.
extern const std::vector<TestPageInfo> GUI_PAGE_INFO;

// The page's entry; nullptr for a key that is not in the table.
const TestPageInfo* find_test_page(std::string_view page_key);

}  // namespace velmor
