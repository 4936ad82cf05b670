#include "engine/ui_test/test_steps.h"

#include "engine/record/list_literal.h"

namespace velmor {

namespace {

constexpr std::string_view kPasswordOption = "web_proxy_password";

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Whether the action uses the configured value at all.
bool takes_value(const TestAction& action) {
  switch (action.operation) {
    case TestOperation::set_checked:
      return !action.always_true;
    case TestOperation::click:
      return false;
    case TestOperation::set_text:
    case TestOperation::page_operation:
    case TestOperation::set_page_flag:
      return true;
  }
  return true;
}

std::string where(const TestStep& step) {
  return "the option '" + std::string(step.option->name) + "' in section '" + step.page_key + "'";
}

bool read_bool(const TestStep& step) {
  if (step.value == "True") return true;
  if (step.value == "False") return false;
  throw UiTestError("The value '" + step.value + "' of " + where(step) + " is not True or False.");
}

}  // namespace

PageTestPlan plan_page_test(std::string_view page_key, const IniFile& config) {
  const TestPageInfo* page = find_test_page(page_key);
  if (page == nullptr) throw UiTestError("The UI test driver knows no page '" + std::string(page_key) + "'.");
  PageTestPlan plan;
  plan.page_key = std::string(page_key);
  const IniFile::Section* section = config.section(plan.page_key);
  if (section == nullptr) return plan;
  plan.has_section = true;
  for (const TestOption& option : page->options) {
    const std::optional<std::string> value = config.get(plan.page_key, lower(option.name));
    if (!value) continue;
    for (const TestAction& action : option.actions) plan.steps.push_back({plan.page_key, &option, &action, *value});
  }
  for (const auto& [key, value] : section->entries) {
    if (key == "next") {
      plan.next = true;
      continue;
    }
    if (key == "exit") {
      plan.exit = true;
      continue;
    }
    bool known = false;
    for (const TestOption& option : page->options) known = known || lower(option.name) == key;
    if (!known) plan.unknown_options.push_back(key);
  }
  return plan;
}

ResolvedTestStep resolve_test_step(const TestStep& step) {
  const TestAction& action = *step.action;
  ResolvedTestStep resolved;
  resolved.operation = action.operation;
  resolved.element = std::string(action.element);
  if (!takes_value(action)) {
    if (step.option->type == "Bool") resolved.apply = read_bool(step);
    resolved.checked = true;  // a check set to true; nothing for a click
    return resolved;
  }
  switch (action.operation) {
    case TestOperation::set_checked:
    case TestOperation::set_page_flag:
      resolved.checked = read_bool(step);
      break;
    case TestOperation::set_text:
      resolved.text = step.value;
      break;
    case TestOperation::page_operation: {
      auto items = parse_list_literal(step.value);
      if (!items)
        throw UiTestError("The value '" + step.value + "' of " + where(step) +
                          " is not a list of quoted texts such as ['first', 'second'].");
      resolved.items = std::move(*items);
      break;
    }
    case TestOperation::click:
      break;
  }
  return resolved;
}

std::string shown_value(const TestStep& step) {
  return step.option->name == kPasswordOption ? std::string("****") : step.value;
}

std::string describe_test_step(const TestStep& step) {
  const TestAction& action = *step.action;
  const std::string element(action.element);
  std::string line = "Info: " + std::string(step.option->name) + " = " + shown_value(step) + ": ";
  if (!takes_value(action) && step.option->type == "Bool" && step.value == "False")
    return line + element + (action.operation == TestOperation::click ? " click" : " set checked to True") +
           " left out";
  switch (action.operation) {
    case TestOperation::set_checked:
      return line + element + " set checked to " + (action.always_true ? "True" : shown_value(step));
    case TestOperation::set_text:
      return line + element + " set text to '" + shown_value(step) + "'";
    case TestOperation::click:
      return line + element + " click";
    case TestOperation::page_operation:
      return line + element + "(" + shown_value(step) + ")";
    case TestOperation::set_page_flag:
      return line + element + " := " + shown_value(step);
  }
  return line;
}

std::string page_banner(std::string_view page_key) {
  return "Info: ****** " + std::string(page_key) + " ******";
}

}  // namespace velmor
