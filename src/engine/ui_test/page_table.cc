#include "engine/ui_test/page_table.h"

namespace velmor {

namespace {

TestAction checked(std::string_view element) { return {TestOperation::set_checked, element, false}; }
TestAction checked_true(std::string_view element) { return {TestOperation::set_checked, element, true}; }
TestAction text(std::string_view element) { return {TestOperation::set_text, element, false}; }
TestAction click(std::string_view element) { return {TestOperation::click, element, false}; }
TestAction operation(std::string_view name) { return {TestOperation::page_operation, name, false}; }
TestAction flag(std::string_view name) { return {TestOperation::set_page_flag, name, false}; }

}  // namespace

const std::vector<TestPageInfo> GUI_PAGE_INFO = {
    {"modify_install_page",
     0,
     {
         {"remove", "Array", "empty list",
          "Remove the list of components, same as clicking on the \"Remove\" button.",
          {operation("test_remove_component")}},
         {"remove_all", "Bool", "False", "Remove all installed components.", {click("RemoveAllButton")}},
         {"modify_install", "Bool", "False", "Modify existing installation.",
          {flag("enable_finish_button"), flag("goto_next_page")}},
     }},
    {"welcome_page",
     1,
     {
         {"allow_feedback", "Bool", "False",
          "Check Box to allow installer report statistics to Velmor to improve quality",
          {checked("reportInstallationCheck")}},
     }},
    {"license_page",
     2,
     {
         {"license_agreement", "Bool", "False",
          "Check Box to agree the terms of the software license agreement", {checked("agreementCheck")}},
     }},
    {"installer_setup_page",
     3,
     {
         {"installation_files_dir", "String", "none",
          "Specify the directory of installation files for local install.",
          {checked_true("localInstRadioButton"), text("installerDirEdit")}},
         {"web_download_no_proxy", "Bool", "False",
          "Run web download flow, connect to internet without proxy settings.",
          {checked_true("webInstRadioButton"), checked_true("noProxyRadioButton")}},
         {"web_proxy_host", "String", "none", "Specify web proxy host.",
          {checked_true("webInstRadioButton"), checked_true("manualProxyRadioButton"), text("proxyHostEdit")}},
         {"web_proxy_port", "String", "none", "Specify web proxy port.", {text("proxyPortEdit")}},
         {"web_proxy_username", "String", "none", "Specify web proxy user name.", {text("proxyUserEdit")}},
         {"web_proxy_password", "String", "none", "Specify web proxy user password.", {text("proxyPassEdit")}},
     }},
    {"destination_page",
     4,
     {
         {"destination_dir", "String", "none", "Specify the destination directory.", {text("DestinationDirEdit")}},
         {"program_folder", "String", "none", "Specify the Program Folder name, windows platform only.",
          {text("ProgramFolderEdit")}},
         {"temporary_dir", "String", "none", "Specify the temporary directory.", {text("TemporaryDirEdit")}},
         {"remove_temp_files", "Bool", "False", "Remove saved installation files after completion.",
          {checked("RemoveTempFilesCheckbox")}},
         {"download_only", "Bool", "False", "Download only and install later.", {checked("DownloadOnlyCheckbox")}},
     }},
    {"sp_destination_page",
     5,
     {
         {"destination_dir", "String", "none", "Specify the destination directory to apply Service Pack.",
          {text("chooseDestEdit")}},
     }},
    {"select_component_page",
     6,
     {
         {"deselect_all", "Bool", "False", "Deselect all default checked components.",
          {click("SelectDeselectAllButton")}},
         {"select_product", "Array", "empty list", "Select the specified products.", {operation("select_product")}},
         {"select_package", "Array", "empty list",
          "Select the specified packages. Use the display name in Select Components Page.",
          {operation("select_package")}},
     }},
    {"sylvar_setup_page",
     7,
     {
         {"skip_matlab_setup", "Bool", "False", "Skip MATLAB setup.", {checked("noMatlabRadioButton")}},
         {"matlab_dir", "String", "none", "Specify MATLAB install path.",
          {checked_true("chooseMatlabRadioButton"), text("matlabDirEdit")}},
     }},
    {"summary_page", 8, {}},
    {"download_and_install_page", 9, {}},
    {"download_page", 9, {}},
    {"install_page", 10, {}},
};

const TestPageInfo* find_test_page(std::string_view page_key) {
  for (const TestPageInfo& page : GUI_PAGE_INFO)
    if (page.key == page_key) return &page;
  return nullptr;
}

}  // namespace velmor
