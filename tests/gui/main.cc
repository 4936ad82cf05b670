// One executable for every wizard test class, run offscreen.
#include <QApplication>

namespace velmor {
// Each runner builds its own test object and hands back the result of QTest::qExec, as
// run_modify_install_page_tests does. A new test class needs a declaration here and a run() line
// in main(); without the latter it compiles but is not run.
int run_dialogs_tests(int argc, char** argv);
int run_install_page_tests(int argc, char** argv);
int run_wizard_tests(int argc, char** argv);
int run_destination_page_tests(int argc, char** argv);
int run_installer_setup_page_tests(int argc, char** argv);
int run_modify_install_page_tests(int argc, char** argv);
int run_service_pack_destination_page_tests(int argc, char** argv);
int run_select_components_tests(int argc, char** argv);
int run_download_and_install_page_tests(int argc, char** argv);
int run_summary_page_tests(int argc, char** argv);
int run_ui_test_driver_tests(int argc, char** argv);
int run_download_page_tests(int argc, char** argv);
int run_sylvar_setup_page_tests(int argc, char** argv);
}  // namespace velmor

int main(int argc, char** argv) {
  // Qt allows one application object per process and needs it before the first widget, so it is
  // made here once and shared by the test classes.
  QApplication app(argc, argv);
  // VELMOR_GUI_TESTS=<file stem> (e.g. "download_and_install_page") runs one class only.
  const QByteArray only = qgetenv("VELMOR_GUI_TESTS");
  int failures = 0;
  bool ran = false;
  const auto run = [&](const char* name, int (*tests)(int, char**)) {
    // The match is exact: "download_page" does not also run "download_and_install_page". Unset and
    // empty both mean no filter.
    if (!only.isEmpty() && only != name) return;
    ran = true;
    // qExec returns the number of failed tests, so the sum stays 0 only if nothing failed.
    failures += tests(argc, argv);
  };
  run("dialogs", velmor::run_dialogs_tests);
  run("wizard", velmor::run_wizard_tests);
  run("destination_page", velmor::run_destination_page_tests);
  run("installer_setup_page", velmor::run_installer_setup_page_tests);
  run("modify_install_page", velmor::run_modify_install_page_tests);
  run("service_pack_destination_page", velmor::run_service_pack_destination_page_tests);
  run("select_components", velmor::run_select_components_tests);
  run("download_and_install_page", velmor::run_download_and_install_page_tests);
  run("summary_page", velmor::run_summary_page_tests);
  run("ui_test_driver", velmor::run_ui_test_driver_tests);
  run("download_page", velmor::run_download_page_tests);
  run("sylvar_setup_page", velmor::run_sylvar_setup_page_tests);
  run("install_page", velmor::run_install_page_tests);
  // A mistyped name would otherwise end with no failures and look like a pass.
  if (!ran) {
    qWarning("VELMOR_GUI_TESTS names no test class: %s", only.constData());
    return 1;
  }
  // The count is reduced to 0 or 1 because many systems keep only eight bits of an exit status,
  // where 256 failures would read as 0.
  return failures == 0 ? 0 : 1;
}
