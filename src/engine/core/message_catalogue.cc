/*
 * Holds the installer's dialog texts in one table and fills in their placeholders. The table is
 * built on first use and stays constant afterwards, so references handed out by the lookups remain
 * valid. format_message ties the steps together: get_message finds the entry by key, then
 * format_message_text copies its text and replaces the placeholders from left to right. A wrong
 * key or too few arguments surface as exceptions when a message is needed, not when the table is
 * built.
 */
#include "engine/core/message_catalogue.h"

#include <stdexcept>

namespace velmor {

namespace {

// Returns the full table by value; installer_messages keeps the one lasting copy. Because the
// comparator is std::less<>, find takes a string_view directly, without building a std::string for
// the lookup. Titles and default actions are views of literals, which live as long as the program;
// a title built at run time would need storage that outlives the table.
std::map<std::string, Message, std::less<>> build_catalogue() {
  // Placeholders carry no number, so a caller passes the arguments in the order of the text and
  // repeats a value that occurs twice: target_has_existing_install takes the software name, the
  // directory and the software name again. Rewording an entry so that its placeholders move means
  // changing its callers too. Keys must be unique, since a map keeps just one of two entries with
  // the same key and reports nothing. Among the questions, required_reboot and retry_download
  // default to "No" and the others to "Yes".
  std::map<std::string, Message, std::less<>> m = {
    {"critical_message_box", {INSTALLER_NAME, "%s", MessageType::critical, std::nullopt}},
    {"question_message_box", {INSTALLER_NAME, "%s", MessageType::question, "Yes"}},
    {"invalid_unc_path", {INSTALLER_NAME, "The Velmor Installer does not support UNC path names. Map '%s' to a drive letter and use the drive letter as the source directory.", MessageType::critical, std::nullopt}},
    {"invalid_installer_source_path", {INSTALLER_NAME, "The directory '%s' does not contain %s installers. Specify a valid installer directory.", MessageType::critical, std::nullopt}},
    {"installer_source_not_exist", {INSTALLER_NAME, "The directory '%s' does not exist. Specify a valid installer directory.", MessageType::critical, std::nullopt}},
    {"installer_source_is_file", {INSTALLER_NAME, "'%s' is a file, not a directory. Specify a valid installer directory.", MessageType::critical, std::nullopt}},
    {"installer_source_in_subdir", {INSTALLER_NAME, "The directory '%s' does not contain %s installers, but its subdirectory '%s' does. Specify that subdirectory as the installer directory.", MessageType::critical, std::nullopt}},
    {"invalid_proxy_port", {INSTALLER_NAME, "The proxy port '%s' is invalid. Specify a port number from 1 to 65535.", MessageType::critical, std::nullopt}},
    {"open_link_failed", {INSTALLER_NAME, "Cannot open a web browser for the address '%s'. Open the address in a web browser yourself.", MessageType::warning, std::nullopt}},
    {"target_has_existing_install", {INSTALLER_NAME, "Another instance of the %s software was found in the directory %s. You must install the %s software to a different location or uninstall the software before installing to the same location.", MessageType::critical, std::nullopt}},
    {"retrieve_xml_failed", {INSTALLER_NAME, "Unexpected error: %s", MessageType::critical, std::nullopt}},
    {"connection_failed", {INSTALLER_NAME, "%s", MessageType::critical, std::nullopt}},
    {"error_opening_file", {INSTALLER_NAME, "The following error occurred opening the file: %s\n%s\n\nThe installation cannot continue. Verify that you have the correct permissions to access the directory and then try again.", MessageType::critical, std::nullopt}},
    {"error_writing_file", {INSTALLER_NAME, "The following error occurred writing to the directory: %s\n%s\n\nThe installation cannot continue. Verify that you have the correct permissions to access the directory and then try again.", MessageType::critical, std::nullopt}},
    {"error_creating_dir", {INSTALLER_NAME, "The following error occurred creating the destination directory: %s\n%s\n\nThe installation cannot continue. Verify that you have the correct permissions to access the directory and then try again.", MessageType::critical, std::nullopt}},
    {"cancel_installation", {INSTALLER_NAME, "Do you really want to cancel the installation?", MessageType::question, "Yes"}},
    {"installation_cancelled", {INSTALLER_NAME, "Installation cancelled.", MessageType::information, std::nullopt}},
    {"unexpected_installation_error", {INSTALLER_NAME, "The following error occurred.\n%s You must restart the installation process after correcting the problem.", MessageType::warning, std::nullopt}},
    {"remove_temp_installation_file_failed", {INSTALLER_NAME, "The installer could not remove the saved installation files in the directory '%s'. If you want to remove the files, you must manually delete them.", MessageType::critical, std::nullopt}},
    {"installation_source_corrupted", {INSTALLER_NAME, "The installation source files for the %s software are corrupted. You can specify a different source directory with noncorrupt installation files, or download the installation files again. ", MessageType::critical, std::nullopt}},
    {"installation_file_not_exist", {INSTALLER_NAME, "An installation file ('%s') for the %s software is missing from the installer source directory. If you want to install the selected product, download the correct installation file from the Download Center page of the Velmor website.", MessageType::critical, std::nullopt}},
    {"no_selected_product", {INSTALLER_NAME, "Please select Tavrel products to install.", MessageType::warning, std::nullopt}},
    {"install_prerequisite_package_failed", {INSTALLER_NAME, "The following error occurred installing the '%s' library: %s\nTo use the %s software, you must install the Microsoft Visual C++ 2008 SP1 redistributable package yourself by running: %s", MessageType::warning, std::nullopt}},
    {"install_prerequisite_package_completed", {INSTALLER_NAME, "Successfully installed '%s'\n%s", MessageType::information, std::nullopt}},
    {"matlab_dir_is_empty", {INSTALLER_NAME, "Select a MATLAB version.", MessageType::critical, std::nullopt}},
    {"matlab_dir_is_readonly", {INSTALLER_NAME, "The MATLAB directory '%s' is read-only.\nYou cannot install Sylvar if MATLAB is installed as read-only.", MessageType::critical, std::nullopt}},
    {"invalid_matlab_dir", {INSTALLER_NAME, "Cannot find MATLAB in the directory '%s'.\nSpecify a valid MATLAB installation directory.", MessageType::critical, std::nullopt}},
    {"matlab_dir_not_specified", {INSTALLER_NAME, "Specify the MATLAB installation directory, or select 'Skip MATLAB setup.' to install without setting up MATLAB.", MessageType::critical, std::nullopt}},
    {"matlab_startup_script", {INSTALLER_NAME, "The installer found a MATLAB startup script in the directory '%s'.\nThis script may be from a previous installation and will interfere with the new setup.\n\nDo you want to remove the MATLAB startup script?", MessageType::question, "Yes"}},
    {"sylvar_setup_failed", {INSTALLER_NAME, "Failed to complete Sylvar setup. For more information, refer to the log file '%s'.", MessageType::warning, std::nullopt}},
    {"startup_script_not_writable", {INSTALLER_NAME, "Cannot modify the MATLAB startup script because the file '%s' is read-only. Verify that you have the correct permissions to access the file and then try again.", MessageType::warning, std::nullopt}},
    {"modify_startup_script_failed", {INSTALLER_NAME, "Could not modify startup script. Verify that you have the correct permissions to access the file and then try again.", MessageType::warning, std::nullopt}},
    {"lureg_not_exist", {INSTALLER_NAME, "Failed to register the %s software.\n The registration executable '%s' does not exist.", MessageType::warning, std::nullopt}},
    {"lureg_failed", {INSTALLER_NAME, "An error occurred registering the %s software. To continue, run the registration process with the following command: %s.", MessageType::warning, std::nullopt}},
    {"error_installing_jtagserver", {INSTALLER_NAME, "The following error occurred installing JTAG server:\n%s.\nTo continue, install the JTAG server with the following command: %s.", MessageType::warning, std::nullopt}},
    {"no_disk_space_download", {INSTALLER_NAME, "The directory '%s' does not have enough disk space to download the selected items. Choose a location with enough free disk space to download the files.", MessageType::critical, std::nullopt}},
    {"no_disk_space_install", {INSTALLER_NAME, "The directory '%s' does not have enough disk space to install the selected items. Choose a location with enough free disk space to install the software.", MessageType::critical, std::nullopt}},
    {"no_disk_space_download_and_install", {INSTALLER_NAME, "The directory '%s' does not have enough disk space to download and install selected items. Choose a location with enough free disk space to download the files and install the software.", MessageType::critical, std::nullopt}},
    {"no_install_permission", {INSTALLER_NAME, "You do not have permission to write to the directory '%s'. Verify that you have the correct permissions to access the directory and then try again, or select a different installation directory.", MessageType::critical, std::nullopt}},
    {"no_create_dir_permission", {INSTALLER_NAME, "You do not have permission to create the %s directory:\n%s\nVerify that you have the correct permissions to access the directory and then try again, or select a different directory.", MessageType::critical, std::nullopt}},
    {"dir_path_is_file", {INSTALLER_NAME, "The %s directory cannot be created because this is a file:\n%s\nSelect a different directory.", MessageType::critical, std::nullopt}},
    {"invalid_sp_install_directory", {INSTALLER_NAME, "You must install the service pack in the same directory as an existing Lumetra software installation. Specify the directory for the existing installation.", MessageType::critical, std::nullopt}},
    {"lumetra_shell_not_exist", {INSTALLER_NAME, "The directory '%s' does not contain a Lumetra Shell.\nSpecify a valid installation directory.", MessageType::critical, std::nullopt}},
    {"lumetra_bin_dir_not_exist", {INSTALLER_NAME, "%s must install into the same directory level as the Lumetra software. Specify the directory for an existing Lumetra software installation.", MessageType::critical, std::nullopt}},
    {"lumetra_devices_selection_mismatch", {INSTALLER_NAME, "The product '%s' not allow install together with '%s'.", MessageType::critical, std::nullopt}},
    {"invalid_lumetra_root_dir", {INSTALLER_NAME, "The directory '%s' is not a valid Lumetra software installation root directory.\n Specify a top-level installation directory, such as. '%s'.", MessageType::critical, std::nullopt}},
    {"non_ascii_path_name", {INSTALLER_NAME, "Specify an installation path name that contains only ASCII characters. The Velmor Installer does not support non-ASCII characters.", MessageType::critical, std::nullopt}},
    {"relative_path_name", {INSTALLER_NAME, "Specify an absolute path name. The Velmor Installer does not support relative path names.", MessageType::critical, std::nullopt}},
    {"unc_path_name", {INSTALLER_NAME, "The Velmor Installer does not support UNC path names. Map the UNC path to a drive letter.", MessageType::critical, std::nullopt}},
    {"exceed_path_limit", {INSTALLER_NAME, "The path name '%s' exceeds the supported path length limit. Specify a shorter path name.", MessageType::critical, std::nullopt}},
    {"exceed_program_folder_path_limit", {INSTALLER_NAME, "The Program Folder name '%s' exceeds the supported path length limit. Specify a shorter Program Folder name.", MessageType::critical, std::nullopt}},
    {"unsupported_path_name", {INSTALLER_NAME, "The path name '%s' contains an illegal character.\nSpecify a path name without the character: %s.", MessageType::critical, std::nullopt}},
    {"orvik_spaces_warning", {INSTALLER_NAME, "For installation under path with spaces, Video IP is expected not to work. Additionally, Orvik EDS may also be limited in functionality with several minor issues.", MessageType::warning, std::nullopt}},
    {"required_reboot", {INSTALLER_NAME, "You must reboot your computer to finish the installation. Do you want to reboot now?", MessageType::question, "No"}},
    {"retry_download", {INSTALLER_NAME, "An error occurred when downloading. Do you want to retry the download?", MessageType::question, "No"}},
    {"download_failed", {INSTALLER_NAME, "The download failed. All downloaded files will remain in the directory '%s'. Restart the installation to resume downloading.", MessageType::critical, std::nullopt}},
    {"download_completed", {INSTALLER_NAME, "Download complete. To continue with the installation, open the Velmor Installer and set the installation source directory to the temp dir('%s'). You can also complete the installation by running the following command:\n%s", MessageType::information, std::nullopt}},
    {"install_completed", {INSTALLER_NAME, "The %s finished installing the %s software version %s.", MessageType::information, std::nullopt}},
    {"remove_temp_extracted_dir", {INSTALLER_NAME, "The %s finished installing the %s software version %s.\n\nDo you want to remove the temporary extracted files in the directory %s?", MessageType::question, "Yes"}},
    {"install_dvd_devices", {INSTALLER_NAME, "Once installation is complete, close the Velmor installer and insert the DVD 'Devices' (available separately) to install device support for the Lumetra software.", MessageType::information, std::nullopt}},
    {"install_standalone_devices", {INSTALLER_NAME, "You have installed the Lumetra software without device support. You can download and install device support from the Download Center of the Velmor website.", MessageType::information, std::nullopt}},
    {"install_failed", {INSTALLER_NAME, "The %s software installation failed.\n\n%s", MessageType::critical, std::nullopt}},
    {"reinstall_service_pack", {INSTALLER_NAME, "The %s software in the directory %s is already updated to version %s. Do you want to install the service pack version %s again?", MessageType::question, "Yes"}},
    {"unsupported_sp_install", {INSTALLER_NAME, "The service pack is not available for the Lumetra Web Edition software. Do you want to proceed with patching other products?", MessageType::question, "Yes"}},
    {"finish_uninstall", {INSTALLER_NAME, "%s finished uninstalling the Lumetra software.\nClick the Finish button to cleanup the installation directory '%s'.", MessageType::information, std::nullopt}},
    {"uninstall_failed2", {INSTALLER_NAME, "Cannot successfully remove the existing installation of the %s software in the directory '%s'. If you want to remove the installation, you must manually remove the directory.", MessageType::critical, std::nullopt}},
    {"no_uninstall_permission", {INSTALLER_NAME, "You do not have permission to uninstall files in the directory '%s'. Verify that you have the correct permissions to access the directory and then try again", MessageType::critical, std::nullopt}},
    {"uninstall_product", {INSTALLER_NAME, "Do you wish to uninstall the %s software?", MessageType::question, "Yes"}},
    {"uninstall_products", {INSTALLER_NAME, "Do you wish to uninstall the following software installation?\n %s", MessageType::question, "Yes"}},
    {"existing_install", {INSTALLER_NAME, "You are attempting to install over a previous installation of:\n %s \nYou must either uninstall the previous installation or choose a new installation directory. If you want to add components to your installation, you must choose the Modify Velmor Tavrel Suite command from the Start menu or use the --update command line argument.\n\nDo you want to uninstall the previous installation?", MessageType::question, "Yes"}},
    {"existing_install_diff_version", {INSTALLER_NAME, "You are attempting to install over a different release version of the Lumetra software.\nYou must either uninstall the entire existing installation or choose a new installation directory. \nDo you want to uninstall the previous installation?", MessageType::question, "Yes"}},
    {"uninstall_tavrel_10_0", {INSTALLER_NAME, "\n\n(Uninstalling the Lumetra software %s removes all files in the directory %s.)", MessageType::information, std::nullopt}},
    {"no_existing_installation", {INSTALLER_NAME, "Cannot find any existing %s installation in the directory '%s'. Please specify --target=INSTALL_DIR with valid install directory.", MessageType::critical, std::nullopt}},
  };
  // The prerequisite failure ends with a pointer to the vendor's download page.
  auto& prereq = m.at("install_prerequisite_package_failed").msg;
  // prereq refers to the text stored in m, so these appends change the entry itself; without the &
  // they would change a copy and be lost. If the key were renamed in the table alone, at() would
  // throw std::out_of_range and each use of the catalogue would fail.
  prereq += "\nVisit ";
  // The address adds no "%s", so the message still takes four arguments: library, error, software
  // and command. It is appended at run time because a string_view constant cannot be merged with
  // neighbouring literals in the table.
  prereq += VCREDIST_DOWNLOAD_PAGE_URL;
  prereq += " for more information.";
  return m;
}

}  // namespace

const std::map<std::string, Message, std::less<>>& installer_messages() {
  // A function-local static is initialised on the first call, and C++ runs that initialisation
  // once even if several threads arrive together; the others wait for it. If build_catalogue
  // throws, the static counts as not initialised and the next call tries again.
  static const auto catalogue = build_catalogue();
  return catalogue;
}

// Returns a reference into the shared table, so the caller can keep it without copying the
// message. The match is exact, case included, and there is no fallback text: "Install_failed" does
// not find "install_failed".
const Message& get_message(std::string_view key) {
  // The & matters: a plain auto would copy the whole table, and the returned reference would point
  // into a copy destroyed at the end of this function.
  const auto& catalogue = installer_messages();
  auto it = catalogue.find(key);
  // The check must come before the dereference below, because end() refers to no entry.
  if (it == catalogue.end()) throw std::out_of_range("unknown message key: " + std::string(key));
  return it->second;
}

// Walks the format with two cursors: pos marks the first character not yet copied, next_arg the
// first argument not yet used. For "A %s B" with {"x"}, the first pass finds the placeholder at 2,
// appends "A " and "x" and sets pos to 4; the second finds none, appends " B" and stops with "A x
// B". The percent sign has no escape: "%d" is copied as it is, while "%%s" yields "%" followed by
// an argument. Surplus arguments are ignored without an error.
std::string format_message_text(std::string_view format, const std::vector<std::string>& args) {
  std::string out;
  out.reserve(format.size());
  size_t next_arg = 0;
  size_t pos = 0;
  // An empty format skips the loop and gives an empty text. A format that ends in a placeholder
  // leaves here too: in "Unexpected error: %s" the placeholder is at 18, so pos becomes 20, the
  // length of the format, and no tail is left to copy.
  while (pos < format.size()) {
    size_t p = format.find("%s", pos);
    // No placeholder remains, so the rest is copied in one piece. This case must be handled before
    // the code below, which would otherwise demand another argument and use npos as a position.
    if (p == std::string_view::npos) {
      out.append(format.substr(pos));
      break;
    }
    // This piece is empty when the placeholder sits right at pos, as in the bare "%s" of
    // critical_message_box, where p and pos are both 0.
    out.append(format.substr(pos, p - pos));
    // Tests before the access, since operator[] does not check its index. With two placeholders
    // and one argument, the second pass arrives with next_arg at 1 and throws; the text built so
    // far is discarded, so the caller gets no half-filled message.
    if (next_arg >= args.size())
      throw std::invalid_argument("not enough arguments for message text: " + std::string(format));
    out.append(args[next_arg++]);
    // Skips the two characters of "%s". The search goes on in format, not in out, which is why a
    // "%s" inside an inserted path stays as it is.
    pos = p + 2;
  }
  return out;
}

// Looks up first and formats second, so an unknown key throws std::out_of_range before the
// arguments are looked at. Only the text comes back; a caller that needs the type or title calls
// get_message as well, as show_message does.
std::string format_message(std::string_view key, const std::vector<std::string>& args) {
  return format_message_text(get_message(key).msg, args);
}

// The names are literals, so the returned view stays valid for the whole run. As the switch has no
// default branch, compilers that check switches over enums can warn when a new MessageType has no
// name here.
std::string_view to_string(MessageType type) {
  switch (type) {
    case MessageType::information: return "information";
    case MessageType::warning: return "warning";
    case MessageType::critical: return "critical";
    case MessageType::question: return "question";
  }
  // Reached when the value matches no enumerator, for example after a cast from an integer.
  return "";
}

}  // namespace velmor
