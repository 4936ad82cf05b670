#pragma once

#include <stdexcept>
#include <string>

namespace velmor::platform {

// A shared library that could not be loaded, or lacks a function asked for; the
// message names the library (and the function) and gives the loader's reason.
class SharedLibraryError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A shared library loaded while the program runs rather than when it starts, so
// that a program pays for a library's load (and for the libraries it needs) only
// when it uses it. The library stays loaded until the program ends.
class SharedLibrary {
 public:
  // Loads `name` (a soname such as "libcurl.so.4") through the dynamic loader's
  // usual search, with every symbol bound at once and none offered to libraries
  // loaded later. Throws SharedLibraryError.
  explicit SharedLibrary(const std::string& name);

  const std::string& name() const { return name_; }

  // The address of the function `symbol` in this library; throws SharedLibraryError
  // when the library has none of that name.
  void* function(const char* symbol) const;

  // The same, as a pointer of the function's own type.
  template <typename Function>
  Function function(const char* symbol) const {
    return reinterpret_cast<Function>(function(symbol));
  }

 private:
  std::string name_;
  void* handle_ = nullptr;
};

}  // namespace velmor::platform

// In a struct with a SharedLibrary member named `library` (declared first): a member
// with the name and the pointer type of the C function `name` declared by the
// library's header, found in the library when the struct is made.
#define VELMOR_LIBRARY_FUNCTION(name) decltype(&::name) name = library.function<decltype(&::name)>(#name)
