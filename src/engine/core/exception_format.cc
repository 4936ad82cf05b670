/*
 * Turns a captured exception into log text by rethrowing it, so that its dynamic type can be read
 * inside the handler.
 */
#include "engine/core/exception_format.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace velmor {
namespace {

std::string demangle(const char* name) {
  int status = 0;
  // __cxa_demangle allocates its result with malloc, hence std::free as the deleter. If it fails,
  // the raw name is used.
  std::unique_ptr<char, decltype(&std::free)> readable(
      abi::__cxa_demangle(name, nullptr, nullptr, &status), &std::free);
  return status == 0 && readable ? std::string(readable.get()) : std::string(name);
}

// The dynamic type of the exception being handled, read inside a catch block.
std::string current_exception_type() {
  const std::type_info* type = abi::__cxa_current_exception_type();
  return type ? demangle(type->name()) : std::string("unknown exception");
}

}  // namespace

// The second handler also takes thrown values not derived from std::exception, which have no
// message to add.
std::optional<std::string> format_exception(const std::exception_ptr& failure) {
  if (!failure) return std::nullopt;
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    return current_exception_type() + ": " + e.what();
  } catch (...) {
    return current_exception_type();
  }
}

}  // namespace velmor
