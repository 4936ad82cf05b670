#include "engine/platform/shared_library.h"

#include <dlfcn.h>

namespace velmor::platform {

namespace {

std::string loader_reason() {
  const char* reason = dlerror();
  return reason != nullptr ? reason : "unknown reason";
}

}  // namespace

SharedLibrary::SharedLibrary(const std::string& name) : name_(name) {
  handle_ = dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) throw SharedLibraryError("The library " + name + " could not be loaded: " + loader_reason());
}

void* SharedLibrary::function(const char* symbol) const {
  dlerror();  // a reason left from an earlier call would be taken for this one's
  void* address = dlsym(handle_, symbol);
  if (address == nullptr)
    throw SharedLibraryError("The library " + name_ + " has no function " + symbol + ": " + loader_reason());
  return address;
}

}  // namespace velmor::platform
