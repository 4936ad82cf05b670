#pragma once

#include <string>
#include <vector>

#include "engine/core/options.h"

namespace velmor {

// A product whose installer the install run started: whether all of its packages
// were installed before the run ended.
struct StartedProduct {
  std::string product;  // the product key
  std::string title;    // its display name
  bool finished = false;
};

// What a cancelled installation leaves on the disk, one line per product the run
// had started, each naming the product's installation directory: a product whose
// installer was stopped is partly installed; one finished before the cancel is
// installed but not recorded (the record is written only by a completed run).
// Empty when no installer had started.
std::vector<std::string> cancelled_run_lines(const Options& options, const std::vector<StartedProduct>& started);

}  // namespace velmor
