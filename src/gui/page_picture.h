#pragma once

#include <string>

class QWizardPage;
class QWidget;

namespace velmor {

// Sets the page's watermark picture from `file` in the program directory. A
// missing or unreadable picture leaves the page without one.
void set_page_picture(QWizardPage& page, const std::string& exe_dir, const std::string& file);

// Sets the window icon from `file` in the program directory, when it can be read.
void set_window_icon(QWidget& window, const std::string& exe_dir, const std::string& file);

}  // namespace velmor
