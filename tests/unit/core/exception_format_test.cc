/*
 * Checks that an exception pointer becomes a readable type name, followed by the message if there
 * is one, and that a null pointer gives no value.
 */
#include "engine/core/exception_format.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "engine/core/installation_error.h"

namespace velmor {
namespace {

template <typename E>
std::exception_ptr captured(E e) {
  try {
    throw e;
  } catch (...) {
    return std::current_exception();
  }
}

TEST(FormatException, NamesTheDynamicTypeAndTheMessage) {
  EXPECT_EQ(format_exception(captured(InstallationError("disk full"))),
            "velmor::InstallationError: Error: disk full");
  EXPECT_EQ(format_exception(captured(std::out_of_range("index 3"))),
            "std::out_of_range: index 3");
  // An int has no what(), so the type name stands alone.
  EXPECT_EQ(format_exception(captured(42)), "int");
  EXPECT_EQ(format_exception(nullptr), std::nullopt);
}

TEST(FormatException, ReportsTheThrownTypeWhenCaughtAsABase) {
  std::exception_ptr failure;
  try {
    throw InstallationFailure("copy failed");
  } catch (const std::exception&) {
    // current_exception refers to the object that was thrown, so the base class in the catch
    // clause does not hide its type.
    failure = std::current_exception();
  }
  EXPECT_EQ(format_exception(failure), "velmor::InstallationFailure: Error: copy failed");
}

}  // namespace
}  // namespace velmor
