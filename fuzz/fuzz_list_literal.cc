// List literals of the installation record: reading never fails other than by
// giving none, and both directions round-trip: a list read, written and read
// again is the same list, and any items written are read back as they were.

#include <string>
#include <vector>

#include "engine/record/list_literal.h"
#include "fuzz_support.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string_view input = velmor::fuzz::as_text(data, size);
  const std::string text(input);

  if (const auto items = velmor::parse_list_literal(text)) {
    const std::string written = velmor::format_list_literal(*items);
    FUZZ_CHECK(written.find_first_of("\r\n") == std::string::npos, "a written list spans lines: " + written);
    const auto again = velmor::parse_list_literal(written);
    FUZZ_CHECK(again && *again == *items, "a list read back differs after writing: " + written);
    FUZZ_CHECK(velmor::read_list_literal(text) == *items, "read_list_literal differs from parse_list_literal");
  } else {
    FUZZ_CHECK(velmor::read_list_literal(text).empty(), "read_list_literal gave items for a non-list");
  }

  // The input's NUL-separated pieces as items of a list to write.
  const std::vector<std::string> items = velmor::fuzz::split_on_nul(input);
  const std::string written = velmor::format_list_literal(items);
  const auto back = velmor::parse_list_literal(written);
  FUZZ_CHECK(back && *back == items, "written items did not read back: " + written);
  return 0;
}
