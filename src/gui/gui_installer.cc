/*
 * Sets up the Qt application and the wizard, runs it modally and finishes a completed
 * installation. `run_wizard` checks for a display and hands over to `run`, which calls `build`,
 * the wizard's `exec` and `finish` in that order. `build` fills the caller's options record, which
 * the pages registered at its end share. `finish` learns the outcome from that record, not from
 * the wizard's return value. An event filter and screen signals refit the window through
 * `screen_resize`.
 */
#include "gui/gui_installer.h"

#include <QApplication>
#include <QFont>
#include <QGuiApplication>
#include <QScreen>
#include <QStyle>
#include <QSysInfo>
#include <QTimer>
#include <QWindow>

#include <filesystem>
#include <memory>
#include <set>

#include "engine/core/installation_error.h"
#include "engine/core/message_catalogue.h"
#include "engine/platform/environment.h"
#include "engine/platform/remove_tree.h"
#include "gui/destination_page.h"
#include "gui/download_and_install_page.h"
#include "gui/install_page.h"
#include "gui/download_page.h"
#include "gui/gui_common.h"
#include "gui/installer_setup_page.h"
#include "gui/modify_install_page.h"
#include "gui/license_page.h"
#include "gui/page_id.h"
#include "gui/page_picture.h"
#include "gui/page_scroll_area.h"
#include "gui/placeholder_page.h"
#include "gui/qprocess_launcher.h"
#include "gui/select_components_page.h"
#include "gui/service_pack_destination_page.h"
#include "gui/summary_page.h"
#include "gui/ui_test_driver.h"
#include "gui/sylvar_setup_page.h"
#include "gui/welcome_page.h"
#include "gui/window_fit.h"
#include "gui/wizard_user_interface.h"

namespace velmor {

namespace {

// The preferred window size, and also the area assumed when Qt reports no screen.
constexpr int kWidth = 750;
constexpr int kHeight = 600;

QString qs(const std::string& text) { return QString::fromStdString(text); }

// The first `product` element's attribute of the catalogue.
std::string first_product_attribute(const Parser& doc, const char* name) {
  const pugi::xml_node product = doc.dom().find_node([](const pugi::xml_node& n) {
    return std::string_view(n.name()) == "product";
  });
  // A missing element gives an empty string, and so does a missing attribute through as_string()'s
  // default.
  return product ? product.attribute(name).as_string() : std::string();
}

// The program directory joined with two parent steps, absolute on Linux.
std::string two_levels_up(const Options& options) {
  // The steps are appended, not resolved: "/media/bin/x64" becomes "/media/bin/x64/../..", which
  // still names "/media" for the file system.
  std::filesystem::path dir = std::filesystem::path(options.exe_dir) / ".." / "..";
  if (options.platform == "linux" && dir.is_relative()) dir = std::filesystem::current_path() / dir;
  return dir.string();
}

}  // namespace

bool uses_tahoma_font(std::string_view product_type) {
  // Qt names macOS "macos" (and "osx" before Qt 5.9); every other system gets Tahoma.
  return product_type != "macos" && product_type != "osx";
}

// Keeps a reference to `options`, so the record must outlive the installer, while `base` is taken
// over.
GuiInstaller::GuiInstaller(Options& options, std::unique_ptr<WizardInstallerBase> base)
    : context(platform::machine()), options(options), base(std::move(base)) {
  available_area = [] {
    QScreen* screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, kWidth, kHeight);
  };
  // Asked anew at each call, because windowHandle() is null until the native window exists; the
  // margins are zero until then.
  window_frame = [this] {
    const QWindow* window = wizard ? wizard->windowHandle() : nullptr;
    return window ? window->frameMargins() : QMargins();
  };
  remove_dir = [](const std::string& path) { return remove(path); };
}

// The watcher installed by build() captures `this` and uses `base`, so it has to be taken out
// before the members are destroyed.
GuiInstaller::~GuiInstaller() { set_picture_watcher({}); }

void GuiInstaller::screen_resize() {
  const QRect available = available_area();
  wizard->setFixedSize(fit_window_size(QSize(kWidth, kHeight), available, window_frame()));
  // Before the window is shown its frame geometry lacks the frame, so only the size is set then;
  // the Show event brings the position.
  if (wizard->isVisible()) {
    const QPoint place = fit_window_position(wizard->frameGeometry(), available);
    if (place != wizard->frameGeometry().topLeft()) wizard->move(place);
  }
}

bool GuiInstaller::eventFilter(QObject* watched, QEvent* event) {
  if (watched == wizard.get() && event->type() == QEvent::Show) {
    screen_resize();
    // The window manager adds the frame after the window is mapped.
    QTimer::singleShot(100, this, [this] {
      // The timer is dropped if the installer is destroyed first; the check covers a wizard that
      // run() has already released.
      if (wizard) screen_resize();
    });
  }
  // The result of the base class is passed on, so the wizard still receives its Show event.
  return QObject::eventFilter(watched, event);
}

void GuiInstaller::build() {
  // Step 1 for an application that exists already: font and button order.
  if (uses_tahoma_font(QSysInfo::productType().toStdString())) {
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(12);
    QApplication::setFont(font);
  }
  // Layout 0 is Qt's Windows button order, used here on every platform.
  qApp->setStyleSheet(QStringLiteral("* { button-layout:0 }"));

  // The debug lines name every picture the wizard needs, so a run shows which are missing.
  std::shared_ptr<std::set<std::string>> pictures_named = std::make_shared<std::set<std::string>>();
  // Copies of the callback share one set through the shared pointer, so a path is logged the first
  // time only.
  set_picture_watcher([this, pictures_named](const std::string& path) {
    if (pictures_named->insert(path).second) base->logger().debug("Picture: " + path);
  });

  wizard = std::make_unique<InstallWizard>(options);
  wizard->installEventFilter(this);
  screen_resize();
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    // A new resolution, or a task bar that changes the usable area, refits the open window.
    connect(screen, &QScreen::geometryChanged, this, &GuiInstaller::screen_resize);
    connect(screen, &QScreen::availableGeometryChanged, this, &GuiInstaller::screen_resize);
  }

  set_window_icon(*wizard, options.exe_dir, "logo.png");
  wizard->setWizardStyle(QWizard::ModernStyle);
  wizard->setOptions(QWizard::NoBackButtonOnStartPage | QWizard::DisabledBackButtonOnLastPage);
  wizard->setWindowFlags(wizard->windowFlags() | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint |
                         Qt::WindowCloseButtonHint);

  // Borrowed from `base`, which therefore has to live as long as the pages. The title below and
  // the pages need the values read from it.
  doc = &base->get_install_xml();
  options.doc = doc;
  options.version = first_product_attribute(*doc, "version");
  options.build = first_product_attribute(*doc, "build");
  options.install_dict.clear();

  // The placeholders are filled in order: version "8.0" and build "123" end the title with "(8.0
  // Build 123)".
  const char* title_format = options.update_mode ? "%s - Update (%s Build %s)" : "%s (%s Build %s)";
  wizard->setWindowTitle(
      qs(format_message_text(title_format, {std::string(INSTALLER_NAME), options.version, options.build})));

  // The record belongs to the caller and may carry values of an earlier run. A leftover
  // `is_install_complete` would make finish() act after a cancelled wizard.
  options.is_install_complete = false;
  options.matlab_dir.reset();
  options.matlab_script.reset();
  options.cleanup_temp_archive_dir = false;
  options.prereq_libs_32bit_is_installed = false;
  options.prereq_libs_64bit_is_installed = false;
  config_data = std::make_unique<InstallationConfigData>(options);
  config_data->read_config_file();
  // A raw pointer into a member: `config_data` must not be replaced while the pages use the
  // record. finish() writes this same object to disk.
  options.config_data = config_data.get();
  // Test settings get an object of their own, so they stay out of the record that finish() writes.
  if (options.test_mode && options.test_conf) {
    test_config_data = std::make_unique<InstallationConfigData>(options);
    test_config_data->read_test_config_file(*options.test_conf);
    options.test_config_data = test_config_data.get();
  }
  if (options.test_mode) wizard->test_driver = start_ui_test_driver;

  user_interface = std::make_unique<WizardUserInterface>(wizard.get(), options);
  // Comes after the steps above because page constructors receive `doc`, `user_interface` and the
  // filled options.
  register_pages();
  options.MAX_DOWNLOAD_ATTEMPTS = WizardInstallerBase::MAX_DOWNLOAD_ATTEMPTS;
}

void GuiInstaller::register_pages() {
  page_set = choose_page_set(options);
  // Set before the loop, so the page constructors already find the directory in the options.
  if (page_set == PageSet::dvd_or_standalone || page_set == PageSet::service_pack)
    options.installer_dir = two_levels_up(options);
  if (page_set == PageSet::service_pack) options.sp_install_product.clear();

  const HasDownloader downloader = base->has_downloader() ? HasDownloader::yes : HasDownloader::no;
  for (const std::string_view key : page_keys_of(page_set, downloader)) {
    QWizardPage* page = nullptr;
    if (key == "modify_install_page") {
      page = new ModifyInstallPage(options, base->logger(), *base, {context, user_interface.get()});
    } else if (key == "welcome_page") {
      page = new WelcomePage(options);
    } else if (key == "license_page") {
      page = new LicensePage(options);
    } else if (key == "installer_setup_page") {
      page = new InstallerSetupPage(options, doc, downloader == HasDownloader::yes, context);
    } else if (key == "destination_page") {
      page = new DestinationPage(options, base->logger(), {context, user_interface.get()}, base.get());
    } else if (key == "sp_destination_page") {
      page = new ServicePackDestinationPage(options, context);
    } else if (key == "select_component_page") {
      page = new SelectComponentsPage(options, context);
    } else if (key == "sylvar_setup_page") {
      page = new SylvarSetupPage(options, context);
    } else if (key == "summary_page") {
      page = new SummaryPage(options, base->logger(), context);
    } else if (key == "download_and_install_page") {
      page = new DownloadAndInstallPage(options, base->logger(), nullptr, {}, {}, context);
    } else if (key == "download_page") {
      if (Downloader* curl = base->downloader())
        page = new DownloadPage(options, base->logger(), *curl);
      else  // an installer base that reports a downloader without giving one out
        page = new PlaceholderPage("Download", "Downloading the installation files.");
    } else if (key == "install_page") {
      page = new InstallPage(options, base->logger(), nullptr, {}, context);
    }
    // `page` is dereferenced here, so each key that page_keys_of() can return needs a branch
    // above.
    put_body_in_scroll_area(*page);
    // The wizard takes ownership of the page. Its id comes from the key, not from its place in the
    // loop.
    wizard->setPage(page_id_of(key), page);
  }
}

void GuiInstaller::finish() {
  // A cancelled, failed or mocked installation leaves no copy, no record and no clean-up.
  if (!options.is_install_complete || options.mock_install) return;
  // The order matters on failure: when the record cannot be written, the exception skips the
  // clean-up below and the temporary files stay.
  base->copy_installer();
  if (!config_data->write_config_file())
    throw InstallationError("Could not write the installation record: " + config_data->write_error());
  // An absent and an empty `is_service_pack` both mean that this is no service pack.
  const bool unpacked = options.standalone || (options.is_service_pack && !options.is_service_pack->empty());
  if (unpacked && options.cleanup_temp_archive_dir) base->cleanup_temp_archive_dir();
  if (!options.local_install && options.remove_temp && options.temp_dir) {
    // Leftover files are only logged, since the installation itself is complete by now.
    if (remove_dir(*options.temp_dir) != 0)
      base->logger().info(
          format_message_text("Warning: Failed to remove saved installation files under '%s'.", {*options.temp_dir}));
  }
}

void GuiInstaller::report_error(const std::string& text) {
  MessageDialogBox box(wizard.get(), options, "unexpected_installation_error", {text});
  // The box is a local object and would vanish with this function; the wait keeps it until it is
  // dismissed. In test mode it has already closed itself.
  box.wait_until_closed();
}

int GuiInstaller::run(int& argc, char** argv) {
  std::unique_ptr<QApplication> app;
  // Qt keeps the reference to `argc`, so the caller's variable must live as long as the
  // application object.
  if (QApplication::instance() == nullptr) app = std::make_unique<QApplication>(argc, argv);
  // Outside the try block: an exception from here goes to the caller, as report_error() needs the
  // wizard for its box.
  build();
  int status = 0;
  try {
    // The result is not needed: finish() returns at once unless the options say that the
    // installation completed, so cancelling also gives status 0.
    wizard->exec();
    finish();
  } catch (const std::exception& e) {
    report_error(e.what());
    status = 1;
  }
  // The window goes before the application object it was made with: widgets that
  // outlive it would take their timers and signals to a thread Qt no longer knows.
  if (app) {
    // Goes first because it was built with a raw pointer to the wizard.
    user_interface.reset();
    wizard.reset();
  }
  return status;
}

int run_wizard(Options& options, int& argc, char** argv) {
  // Without a display Qt would abort the process; say what is missing instead.
  const Environment env = process_environment();
  // One of the three variables is enough; QT_QPA_PLATFORM can select a Qt platform that needs no
  // display, such as "offscreen".
  if (options.platform == "linux" && !environment_switch(env, "QT_QPA_PLATFORM") &&
      !environment_switch(env, "DISPLAY") && !environment_switch(env, "WAYLAND_DISPLAY"))
    throw InstallationError("The wizard needs a display: DISPLAY is not set. Run it on a desktop, or use the "
                            "command-line installer.");
  // The wizard offers QProcess for its child programs (VINST_PROCESS=qprocess).
  use_qprocess_for_child_programs();
  GuiInstaller installer(options, make_wizard_installer_base(options));
  return installer.run(argc, argv);
}

}  // namespace velmor
