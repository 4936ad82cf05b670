#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "engine/core/options.h"

class QWidget;

namespace velmor {

// Shows the catalogue message over the page and returns once the user has
// dismissed it: the one way a page refuses to move on. Always false, so a
// refusal reads `return refuse(...)`.
bool refuse(QWidget* page, const Options& options, std::string_view id, const std::vector<std::string>& args = {});

// Shows the catalogue message and returns once it has been dismissed.
void show_and_wait(QWidget* page, const Options& options, std::string_view id,
                   const std::vector<std::string>& args = {});

// Asks the catalogue question; true on Yes.
bool ask_yes(QWidget* page, const Options& options, std::string_view id, const std::vector<std::string>& args = {});

}  // namespace velmor
