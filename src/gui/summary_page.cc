/*
 * Builds the HTML summary shown before installation and, once the user confirms, prepares the
 * target directory and its log. On entry `initializePage` renders the shared `options` afresh
 * through the static `summary_html`, with the small helpers above it escaping, masking and
 * filtering single values. `validatePage` then works in a fixed order: create the directory, open
 * the log file inside it, write the header. A failure at one of these steps ends the method with a
 * message, and the later steps are not tried.
 */
#include "gui/summary_page.h"

#include <QLabel>
#include <QTextEdit>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/files/product_locations.h"
#include "engine/install/component_selection.h"
#include "engine/log/sysinfo_header.h"
#include "engine/platform/log_file.h"
#include "gui/install_wizard.h"
#include "gui/page_dialogs.h"
#include "gui/page_picture.h"

namespace velmor {

namespace {

// Option text has to pass through here before it joins the HTML; otherwise a name such as "A<B"
// would be read as the start of a tag.
QString value(const std::string& text) { return QString::fromStdString(text).toHtmlEscaped(); }

// A field that is present but empty counts as not set, so an empty proxy host adds no proxy
// section.
bool is_set(const std::optional<std::string>& field) { return field && !field->empty(); }

// One "*" per character of the UTF-8 text (not per byte), so the mask says nothing
// more than the password's length.
QString stars_for(const std::string& secret) {
  // For example, "é" is the two bytes 0xC3 0xA9: 0xC3 & 0xC0 gives 0xC0 and is counted, 0xA9 &
  // 0xC0 gives 0x80 and is skipped, which makes one star.
  const auto characters = std::count_if(secret.begin(), secret.end(), [](char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0) != 0x80;  // continuation bytes do not start a character
  });
  return QString(static_cast<int>(characters), QLatin1Char('*'));
}

// The test runs on decoded text, so Unicode blanks such as the no-break space count as well as the
// plain space.
bool has_white_space(const std::string& path) {
  const QString text = QString::fromStdString(path);
  return std::any_of(text.begin(), text.end(), [](QChar c) { return c.isSpace(); });
}

// The products whose installation suffers from blanks in the target path.
bool selects_space_sensitive_product(const InstallSelection& selection) {
  return std::any_of(selection.begin(), selection.end(), [](const InstallSelectionEntry& entry) {
    return entry.product == "lumetra" || entry.product == "lumetra_free" || entry.product == "orvikeds";
  });
}

// A single package that bears the product's own title yields no items, since it would only repeat
// the line above the list.
QString package_items(const InstallSelectionEntry& entry) {
  const auto& names = entry.packages_name;
  QString items;
  if (names.size() == 1 && names.front() == entry.title) return items;
  for (const std::string& name : names) items += "<li>" + value(name) + "</li>";
  return items;
}

}  // namespace

SummaryPage::SummaryPage(Options& options, ConsoleLogger& logger, const platform::Context& context, QWidget* parent)
    : QWizardPage(parent), options(options), logger(logger), context_(context) {
  setObjectName(QStringLiteral("summary_page"));
  setTitle(QStringLiteral("Installation Summary"));
  setSubTitle(QStringLiteral("Review the installation summary to verify your software installation options, and "
                             "then click Next to begin the installation."));

  summaryLabel = new QLabel(this);
  summaryLabel->setObjectName(QStringLiteral("summaryLabel"));
  summaryLabel->setWordWrap(true);

  summaryText = new QTextEdit(this);
  summaryText->setObjectName(QStringLiteral("summaryText"));
  summaryText->setReadOnly(true);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(summaryLabel);
  layout->addWidget(summaryText, 1);

  set_page_picture(*this, options.exe_dir, "page_summary.png");
}

QString SummaryPage::summary_html(const Options& options) {
  const std::string target = options.target_dir.value_or("");
  const bool windows = options.platform == "windows";
  QString html;
  if (!options.download_only) html += "<b>Destination Directory:</b><br>" + value(target) + "<p>";
  // The removal and download-only lines sit inside this condition, so a local install shows
  // neither of them.
  if (!options.local_install) {
    html += "<b>Cache Location:</b><br>" + value(options.temp_dir.value_or("")) + "<p>";
    if (options.remove_temp) html += "Remove installation files after installation completes.<p>";
    if (options.download_only) html += "Download only and install later.<p>";
  }
  if (windows && is_set(options.program_folder) && !is_set(options.is_service_pack) && !options.download_only)
    html += "<b>Program Folder:</b><br>" + value(*options.program_folder) + "<p>";
  if (is_set(options.proxyhost)) {
    html += "<b>Proxy Settings:</b><br>" + value(*options.proxyhost) + "<br>";
    if (is_set(options.proxyuser)) html += "Username : " + value(*options.proxyuser) + "<br>";
    if (is_set(options.proxypass)) html += "Password : " + stars_for(*options.proxypass) + "<br>";
    html += "<br>";
  }
  html += "<b>Selected Products:</b><br>";
  for (const InstallSelectionEntry& entry : options.install_dict)
    html += value(entry.title) + "<ul>" + package_items(entry) + "</ul>";
  if (!options.download_only && selection_installs_nothing(options.install_dict))
    html += "<b>Nothing to install:</b> every selected product is installed already, so no installer runs.<p>";
  // The warning needs all three conditions: on Windows, "C:\My Tools" with "lumetra" selected
  // shows it, while "C:\Tools" or a selection without the listed products does not.
  if (windows && has_white_space(target) && selects_space_sensitive_product(options.install_dict))
    html += "<br><b>Known Issues:</b><br>" + value(format_message("orvik_spaces_warning"));
  return html;
}

void SummaryPage::initializePage() {
  summaryText->setHtml(summary_html(options));
  if (!options.test_mode) return;
  // The cast gives null when the page stands outside an `InstallWizard`, and then no test driver
  // starts.
  if (auto* installer = qobject_cast<InstallWizard*>(wizard())) installer->start_test_driver(*this, "summary_page");
}

bool SummaryPage::validatePage() {
  const std::string target = options.target_dir.value_or("");
  const std::string dir_error = create_dir_error(context_.files->host_path(target));
  // An empty error text means success. The directory comes first because the log file is opened
  // inside it.
  if (!dir_error.empty()) return refuse(this, options, "error_creating_dir", {target, dir_error});

  const std::string log_path = join_path(options.platform, target, get_installer_logfile(options));
  LogFile::Opened opened = LogFile::open(context_.files->host_path(log_path));
  if (!opened.file) return refuse(this, options, "error_opening_file", {log_path, opened.cause});

  const std::unique_ptr<LogFile> log = std::move(opened.file);
  // `options.doc` is dereferenced here, so the catalogue must be loaded before the user can leave
  // this page.
  log_sysinfo_header(logger, options, log.get(), context_.os->system_description(), *options.doc);
  // The header call reports no result of its own, so the log is asked for its first write failure
  // afterwards, while it is still open.
  const LogFileStatus written = log->first_write_failure();
  log->close();
  if (!written.ok()) return refuse(this, options, "error_writing_file", {log_path, written.cause});
  return true;
}

}  // namespace velmor
