#include <iostream>

#include "app/setup.h"
#include "engine/cmdline/secret_arguments.h"
#include "engine/core/installation_error.h"
#include "engine/platform/download_file.h"

int main(int argc, char** argv) {
  try {
    std::vector<std::string> args(argv, argv + argc);
    // The copy is what is parsed; the process list must not show the password.
    velmor::erase_password_arguments(argc, argv);
    // Beyond a file-size limit a write fails and is reported, instead of the
    // signal ending the installer without a word.
    velmor::platform::ignore_file_size_signal();
    return velmor::setup_main(args);
  } catch (const velmor::InstallationError& e) {
    // An error made with a log operation has already printed itself.
    if (!e.log()) std::cerr << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
