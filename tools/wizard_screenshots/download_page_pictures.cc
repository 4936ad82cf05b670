/*
 * Saves pictures of the download page in two states without a server: one filled with sample
 * values to look like a running download, one whose downloads failed for want of a catalogue. Each
 * state gets a DownloadPageShow, which builds the options, downloader, wizard and page and returns
 * once the page has stopped downloading. Only then are the sample values written, so the finished
 * run does not overwrite them. The first wizard is destroyed before the second is built.
 */
#include "download_page_pictures.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <sstream>

#include "engine/catalogue/catalogue_parser.h"
#include "engine/log/console_logger.h"
#include "engine/transfer/curl_downloader.h"
#include "gui/download_page.h"
#include "gui/download_status_box.h"
#include "gui/gui_common.h"
#include "gui/install_wizard.h"
#include "gui/text_edit_logger.h"
#include "picture_support.h"

namespace velmor {

namespace {

// The page entered in a wizard of its own. With nothing selected its downloads
// end at once; without a catalogue they fail.
struct DownloadPageShow {
  // The order of the members matters: they are destroyed in reverse, so the wizard and the
  // downloader go before the options, console and logger they were built with. `page` is a plain
  // pointer because setPage hands the page to the wizard.
  Options options;
  std::ostringstream console;
  ConsoleLogger logger{false, console};
  std::unique_ptr<CurlDownloader> downloader;
  std::unique_ptr<InstallWizard> wizard;
  DownloadPage* page = nullptr;

  DownloadPageShow(const std::string& exe_dir, const std::filesystem::path& out, const Parser* doc) {
    options.exe_dir = exe_dir;
    options.platform = "linux";
    options.gui = true;
    options.use_curl = true;
    options.local_install = false;
    options.target_dir = (out / "download_page_target").string();
    options.temp_dir = (out / "download_page_files").string();
    std::filesystem::create_directories(*options.target_dir);
    // Only the pointer is kept, so the catalogue must outlive this object; null stands for no
    // catalogue.
    options.doc = doc;
    downloader = std::make_unique<CurlDownloader>(options);
    wizard = std::make_unique<InstallWizard>(options);
    page = new DownloadPage(options, logger, *downloader);
    wizard->setPage(9, page);
    // An empty page follows, so that the download page is not the last one and has a Next button.
    wizard->setPage(10, new QWizardPage);
    wizard->resize(760, 640);
    wizard->show();
    while (page->downloading()) wait_with_events(std::chrono::milliseconds(20));
    wait_with_events(std::chrono::milliseconds(50));
  }
};

}  // namespace

// Results are gathered with &=, so a picture that cannot be saved does not stop the later ones.
bool save_download_page_pictures(const std::string& exe_dir, const std::filesystem::path& out) {
  bool ok = true;
  {
    const Parser empty = Parser::from_text("<installer/>");  // nothing selected: nothing to fetch
    DownloadPageShow show(exe_dir, out, &empty);
    DownloadStatusBox& box = *show.page->download_status;
    box.set_status("Downloading file 3 of 7 ...");
    box.set_total_progress(38.4);
    box.set_total_size("212 MB");
    box.set_total_remaining("131 MB");
    box.set_total_eta(1843);
    box.set_speed(73728);
    box.set_current_status("Lumetra Subscription Edition");
    box.set_current_progress(61.7);
    box.set_current_remaining("LumetraSetup-12.1.0.177-linux-2.dat\n38 MB of 62 MB");
    box.set_current_eta(332);
    for (const char* line : {"7 total files to download", "", "Downloading 3 files for \"Lumetra Subscription Edition\"",
                             "[1/7] download/lumetra/LumetraSetup-12.1.0.177-linux.run",
                             "Verifying md5sum of download/lumetra/LumetraSetup-12.1.0.177-linux.run ...",
                             "[2/7] download/lumetra/LumetraSetup-12.1.0.177-linux-2.dat"})
      box.logger->info(line);
    // As while a transfer runs: Pause usable, Next not yet.
    box.control_button->setEnabled(true);
    show.wizard->button(QWizard::NextButton)->setEnabled(false);
    ok &= save(*show.wizard, out / "download_page_downloading.png");
  }
  {
    DownloadPageShow show(exe_dir, out, nullptr);  // no catalogue: the downloads fail
    show.page->isComplete();
    ok &= save(*show.wizard, out / "download_page_failed.png");
    // The message box is a window of its own and does not appear in the wizard's picture, so it is
    // looked up among the top-level windows. Accepting it closes it before the wizard goes away.
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* box = qobject_cast<QMessageBox*>(widget); box && box->isVisible()) {
        ok &= save(*box, out / "download_page_failed_message.png");
        box->accept();
      }
  }
  return ok;
}

}  // namespace velmor
