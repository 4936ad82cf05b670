#include <iostream>

int main() {
  std::cerr << "Error: the command line is not available in this build.\n";
  return 1;
}
