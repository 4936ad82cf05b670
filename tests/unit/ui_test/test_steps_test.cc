#include "engine/ui_test/test_steps.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace velmor {
namespace {

IniFile config(const std::string& text) { return parse_ini_text(text, BareKeys::allowed).ini; }

// "option/element" of each planned step, in order.
std::vector<std::string> step_names(const PageTestPlan& plan) {
  std::vector<std::string> names;
  for (const TestStep& step : plan.steps)
    names.push_back(std::string(step.option->name) + "/" + std::string(step.action->element));
  return names;
}

// The first planned step of the option on the page, configured with `value`.
TestStep step_of(const std::string& page, const std::string& option, const std::string& value) {
  const PageTestPlan plan = plan_page_test(page, config("[" + page + "]\n" + option + " = " + value + "\n"));
  if (plan.steps.empty()) throw std::runtime_error("no step for " + option);
  return plan.steps.front();
}

TEST(UiTestPlan, SectionsMatchExactlyAndOptionsInAnyCase) {
  struct Case {
    const char* page;
    const char* text;
    bool has_section;
    std::vector<std::string> steps;
  };
  const Case cases[] = {
      {"welcome_page", "[license_page]\nlicense_agreement = True\n", false, {}},
      {"welcome_page", "[Welcome_Page]\nallow_feedback = True\n", false, {}},
      {"welcome_page", "[welcome_page]\nALLOW_Feedback = True\n", true, {"allow_feedback/reportInstallationCheck"}},
      {"summary_page", "[summary_page]\nnext\n", true, {}},
      // The table's order, whatever the file's; every action of an option in turn.
      {"installer_setup_page",
       "[installer_setup_page]\nweb_proxy_port = 8080\nweb_proxy_host = proxy\n",
       true,
       {"web_proxy_host/webInstRadioButton", "web_proxy_host/manualProxyRadioButton", "web_proxy_host/proxyHostEdit",
        "web_proxy_port/proxyPortEdit"}},
      {"modify_install_page", "[modify_install_page]\nmodify_install = True\nremove = []\n", true,
       {"remove/test_remove_component", "modify_install/enable_finish_button", "modify_install/goto_next_page"}},
      {"sylvar_setup_page", "[sylvar_setup_page]\nmatlab_dir = /opt/matlab\n", true,
       {"matlab_dir/chooseMatlabRadioButton", "matlab_dir/matlabDirEdit"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PageTestPlan plan = plan_page_test(c.page, config(c.text));
    EXPECT_EQ(plan.page_key, c.page);
    EXPECT_EQ(plan.has_section, c.has_section);
    EXPECT_EQ(step_names(plan), c.steps);
  }
}

TEST(UiTestPlan, NextExitAndUnknownOptions) {
  const PageTestPlan plan = plan_page_test(
      "destination_page", config("[destination_page]\nNext\ndestinaton_dir = /typo\nexit\ndestination_dir = /opt\n"));
  EXPECT_TRUE(plan.next);
  EXPECT_TRUE(plan.exit);
  EXPECT_EQ(plan.unknown_options, std::vector<std::string>{"destinaton_dir"});
  ASSERT_EQ(plan.steps.size(), 1u);
  EXPECT_EQ(plan.steps[0].value, "/opt");

  const PageTestPlan plain = plan_page_test("destination_page", config("[destination_page]\ndestination_dir = /opt\n"));
  EXPECT_FALSE(plain.next);
  EXPECT_FALSE(plain.exit);
}

TEST(UiTestPlan, UnknownPageIsAnError) {
  try {
    plan_page_test("no_such_page", config("[no_such_page]\nnext\n"));
    FAIL() << "no error";
  } catch (const UiTestError& e) {
    EXPECT_NE(std::string(e.what()).find("'no_such_page'"), std::string::npos) << e.what();
  }
}

TEST(UiTestValues, ReadIntoTheirOperationsForm) {
  struct Case {
    const char* page;
    const char* option;
    const char* value;
    std::size_t action;  // which of the option's actions
    bool apply;
    bool checked;
    std::string text;
    std::vector<std::string> items;
  };
  const Case cases[] = {
      {"welcome_page", "allow_feedback", "True", 0, true, true, "", {}},
      {"welcome_page", "allow_feedback", "False", 0, true, false, "", {}},
      {"destination_page", "destination_dir", "C:\\Program Files\\\"quoted\" dir", 0, true, false,
       "C:\\Program Files\\\"quoted\" dir", {}},
      {"installer_setup_page", "web_proxy_password", "p=a;s#s", 0, true, false, "p=a;s#s", {}},
      {"installer_setup_page", "installation_files_dir", "/src", 0, true, true, "", {}},  // radio set to true
      {"select_component_page", "select_product", "['lumetra', \"sylvar\"]", 0, true, false, "", {"lumetra", "sylvar"}},
      {"select_component_page", "select_package", "[]", 0, true, false, "", {}},
      {"modify_install_page", "modify_install", "True", 1, true, true, "", {}},
      {"modify_install_page", "remove_all", "True", 0, true, false, "", {}},
      // A Bool that says False leaves a click or a check-to-true out.
      {"modify_install_page", "remove_all", "False", 0, false, false, "", {}},
      {"select_component_page", "deselect_all", "False", 0, false, false, "", {}},
      {"installer_setup_page", "web_download_no_proxy", "False", 1, false, true, "", {}},
      {"installer_setup_page", "web_download_no_proxy", "True", 1, true, true, "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " = " + c.value);
    const PageTestPlan plan =
        plan_page_test(c.page, config("[" + std::string(c.page) + "]\n" + c.option + " = " + c.value + "\n"));
    ASSERT_GT(plan.steps.size(), c.action);
    const ResolvedTestStep r = resolve_test_step(plan.steps[c.action]);
    EXPECT_EQ(r.element, plan.steps[c.action].action->element);
    EXPECT_EQ(r.apply, c.apply);
    if (r.operation == TestOperation::set_checked || r.operation == TestOperation::set_page_flag) {
      EXPECT_EQ(r.checked, c.checked);
    }
    EXPECT_EQ(r.text, c.text);
    EXPECT_EQ(r.items, c.items);
  }
}

TEST(UiTestValues, WrongFormsNameOptionPageAndValue) {
  struct Case {
    const char* page;
    const char* option;
    const char* value;
  };
  const Case cases[] = {
      {"welcome_page", "allow_feedback", "yes"},
      {"welcome_page", "allow_feedback", "true"},
      {"license_page", "license_agreement", "1"},
      {"modify_install_page", "modify_install", "TRUE"},
      {"modify_install_page", "remove_all", "please"},
      {"modify_install_page", "remove", "lumetra"},
      {"select_component_page", "select_product", "['lumetra'"},
      {"select_component_page", "select_package", "[lumetra]"},
      {"sylvar_setup_page", "skip_matlab_setup", "no"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.option) + " = " + c.value);
    const TestStep step = step_of(c.page, c.option, c.value);
    try {
      resolve_test_step(step);
      ADD_FAILURE() << "accepted";
    } catch (const UiTestError& e) {
      const std::string what = e.what();
      EXPECT_NE(what.find(std::string("'") + c.option + "'"), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("'") + c.page + "'"), std::string::npos) << what;
      EXPECT_NE(what.find(std::string("'") + c.value + "'"), std::string::npos) << what;
    }
  }
}

TEST(UiTestLines, ShowTheValueButNeverThePassword) {
  const std::string secret = "Zq9-s3cr3t";
  const TestStep password = step_of("installer_setup_page", "web_proxy_password", secret);
  const std::string line = describe_test_step(password);
  EXPECT_EQ(line.rfind("Info: ", 0), 0u);
  EXPECT_EQ(line.find(secret), std::string::npos) << line;
  EXPECT_NE(line.find("****"), std::string::npos) << line;
  EXPECT_NE(line.find("proxyPassEdit"), std::string::npos) << line;
  EXPECT_EQ(shown_value(password), "****");

  struct Case {
    const char* page;
    const char* option;
    const char* value;
    std::vector<std::string> parts;  // what the line must name
  };
  const Case cases[] = {
      {"installer_setup_page", "web_proxy_username", "alice", {"proxyUserEdit", "alice"}},
      {"welcome_page", "allow_feedback", "True", {"reportInstallationCheck", "True"}},
      {"select_component_page", "select_product", "['lumetra']", {"select_product", "['lumetra']"}},
      {"modify_install_page", "remove_all", "False", {"RemoveAllButton", "left out"}},
      {"modify_install_page", "modify_install", "True", {"enable_finish_button", "True"}},
  };
  for (const Case& c : cases) {
    const std::string shown = describe_test_step(step_of(c.page, c.option, c.value));
    EXPECT_EQ(shown.rfind("Info: ", 0), 0u) << shown;
    for (const std::string& part : c.parts) EXPECT_NE(shown.find(part), std::string::npos) << shown;
  }
  EXPECT_EQ(page_banner("summary_page"), "Info: ****** summary_page ******");
}

}  // namespace
}  // namespace velmor
