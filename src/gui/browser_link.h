#pragma once

#include <QUrl>

#include <functional>

#include "engine/core/options.h"

class QLabel;

namespace velmor {

// Opens an address in the user's web browser; false when no browser could be
// started. The desktop's own opener unless a test puts another in place.
extern std::function<bool(const QUrl&)> open_in_browser;

// Makes the links of `label` open in the web browser. A link that no browser can
// open says so in a message box (`open_link_failed`, naming the address), so the
// user can open it by hand.
void open_links_in_browser(QLabel& label, const Options& options);

}  // namespace velmor
