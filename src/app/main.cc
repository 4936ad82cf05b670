#include <iostream>

#include "app/setup.h"
#include "engine/core/installation_error.h"

int main(int argc, char** argv) {
  try {
    return velmor::setup_main(std::vector<std::string>(argv, argv + argc));
  } catch (const velmor::InstallationError& e) {
    // An error made with a log operation has already printed itself.
    if (!e.log()) std::cerr << e.what() << std::endl;
    return 1;
  } catch (const std::exception& e) {
    std::cerr << "Error: " << e.what() << std::endl;
    return 1;
  }
}
