#pragma once

#include <QString>

#include <functional>
#include <string>

class QWizardPage;
class QWidget;

namespace velmor {

// Every picture the wizard shows is a file in the program directory, and every
// use of one goes through the functions below.

// The path of the picture `file` in the program directory. Tells the picture
// watcher, when there is one.
QString picture_path(const std::string& exe_dir, const std::string& file);

// Sets the page's watermark picture from `file` in the program directory. A
// missing or unreadable picture leaves the page without one.
void set_page_picture(QWizardPage& page, const std::string& exe_dir, const std::string& file);

// Sets the window icon from `file` in the program directory, when it can be read.
void set_window_icon(QWidget& window, const std::string& exe_dir, const std::string& file);

// Called on the window's thread with the path of every picture asked for; an
// empty function stops the watching. The wizard writes a debug line for each, so
// a run can show which pictures it needed.
void set_picture_watcher(std::function<void(const std::string& path)> watcher);

}  // namespace velmor
