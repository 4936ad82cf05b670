// One executable for every wizard test class, run offscreen.
#include <QApplication>

namespace velmor {
int run_dialogs_tests(int argc, char** argv);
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
  QApplication app(argc, argv);
  int failures = velmor::run_dialogs_tests(argc, argv);
  failures += velmor::run_wizard_tests(argc, argv);
  failures += velmor::run_destination_page_tests(argc, argv);
  failures += velmor::run_installer_setup_page_tests(argc, argv);
  failures += velmor::run_modify_install_page_tests(argc, argv);
  failures += velmor::run_service_pack_destination_page_tests(argc, argv);
  failures += velmor::run_select_components_tests(argc, argv);
  failures += velmor::run_download_and_install_page_tests(argc, argv);
  failures += velmor::run_summary_page_tests(argc, argv);
  failures += velmor::run_ui_test_driver_tests(argc, argv);
  failures += velmor::run_download_page_tests(argc, argv);
  failures += velmor::run_sylvar_setup_page_tests(argc, argv);
  return failures == 0 ? 0 : 1;
}
