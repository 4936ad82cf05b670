/*
 * Reaches the server by two routes: the libcurl downloader when the installer has one, otherwise
 * the external tool, run as a child process whose captured output becomes the answer or an error
 * text. The catalogue address is built from the release data, its answer is parsed into
 * `install_xml`, and the selection in `options.install_dict` is walked by product, package and
 * file to make downloads. Reports hand this object to `send_report` as the sender and go out
 * through the tool on both routes.
 */
#include "engine/web/web_installer.h"

#include <filesystem>

#include <fmt/format.h>

#include "engine/core/message_catalogue.h"
#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/environment.h"
#include "engine/files/temp_storage_path.h"
#include "engine/transfer/download_error.h"
#include "engine/transfer/url_join.h"
#include "engine/util/text_util.h"

namespace velmor {

namespace {

// The separator goes in once the text is non-empty, so leading empty items leave none behind: "",
// "a", "b" with ", " gives "a, b".
std::string joined(const std::vector<std::string>& items, std::string_view separator) {
  std::string text;
  for (const auto& item : items) {
    if (!text.empty()) text += separator;
    text += item;
  }
  return text;
}

}  // namespace

WebInstaller::WebInstaller(Options& options_record, InstallerHost host)
    : VelmorInstaller(options_record, std::move(host)) {
  // The base is already constructed at this point, so `files()` and `log_function()` can be used
  // in the look-up.
  lumetra_dl_ = find_lumetra_dl(
      options.platform, options.exe_dir,
      [this](const std::string& path) {
        // With the error code a path that cannot be examined counts as not found instead of
        // raising a filesystem exception.
        std::error_code ec;
        return std::filesystem::is_regular_file(files().host_path(path), ec);
      },
      log_function());
}

platform::CapturedRun WebInstaller::run_tool(const ToolCommand& command) {
  // The path is kept as the look-up gave it and converted to the host's form here, while
  // `shown_command` shows it unconverted.
  std::vector<std::string> argv = {files().host_path(lumetra_dl_)};
  argv.insert(argv.end(), command.args.begin(), command.args.end());
  // The optional is a local, so the pointer into it stays valid until the run has ended.
  const auto environment = command.child_environment(environment_entries());
  return platform::run_and_capture(argv, {}, environment ? &*environment : nullptr);
}

std::optional<std::string> WebInstaller::get_test_url(const std::string& site) {
  const Parser& release = get_release_xml();
  const auto urls = site == "ex" ? release.get_external_test_urls() : release.get_internal_test_urls();
  debug("Test URLs: " + joined(urls, ", "));
  if (urls.empty()) return std::nullopt;
  // The whole list is logged above, but the first address is the one used; the others are not
  // tried when it fails.
  debug("Using test URL: " + urls.front());
  return urls.front();
}

// Uses `downloader` without testing it, so a direct caller must make sure there is one;
// `check_connection` does so before it comes here.
std::pair<bool, std::string> WebInstaller::new_check_connection(const std::string& site) {
  try {
    const auto url = get_test_url(site);
    if (!url) return {false, "Could not find test URL in release.xml"};
    return downloader->check_connection(*url);
  } catch (const InstallationError& e) {
    return {false, e.error()};
  }
}

std::pair<bool, std::string> WebInstaller::check_connection() {
  try {
    // Both routes need the site word, so it is read first; a release without it ends in the
    // handler below as (false, reason).
    const std::string site = get_release_info("site");
    if (downloader) return new_check_connection(site);
    const auto url = get_test_url(site);
    if (!url) return {false, "Could not find test URL in release.xml"};
    const ToolCommand command = query_command(*url).append(get_custom_proxy_setting());
    const platform::CapturedRun run = run_tool(command);
    // No error text means the test passed, and the tool's output is then the answer.
    if (auto error = connection_test_error(run, shown_command(command))) {
      logger.info(*error, Header::no, logfile.get());
      return {false, *error};
    }
    return {true, run.out};
  } catch (const InstallationError& e) {
    return {false, e.error()};
  }
}

std::pair<bool, std::string> WebInstaller::fetch_install_xml_string() {
  std::string url;
  try {
    const Parser& release = get_release_xml();
    if (!options.gui) logger.info("Connecting to server to get installation data ...", Header::no, logfile.get());
    // The address is put together inside the try, so an unreadable release comes back as (false,
    // reason). The errors raised further down for the libcurl route stand outside it and reach the
    // caller.
    url = release.get_url() + get_url_supplement(release);
  } catch (const InstallationError& e) {
    return {false, e.error()};
  }

  if (downloader) {
    std::string body;
    try {
      body = downloader->fetch_url(url, !options.gui);
    } catch (const DownloadError& e) {
      // An error that carries no response code is shown as "None".
      throw InstallationError("could not get valid release XML from server - response code:" +
                                  (e.code() ? std::to_string(*e.code()) : std::string("None")),
                              log_function());
    }
    if (body.empty()) throw InstallationError("could not get valid release XML from server", log_function());
    return {true, body};
  }

  const ToolCommand command = query_command(url).append(get_custom_proxy_setting());
  const platform::CapturedRun run = run_tool(command);
  if (auto error = catalogue_fetch_error(run, shown_command(command))) {
    logger.info(*error, Header::no, logfile.get());
    return {false, *error};
  }
  return {true, run.out};
}

void WebInstaller::parse_install_xml(const std::optional<std::string>&) {
  // While a catalogue is held, a further call does nothing, so references into its nodes stay
  // valid.
  if (install_xml) return;
  auto [fetched, text] = fetch_install_xml_string();
  // Covers the failures that come back as a false flag. With the libcurl downloader a failed
  // transfer has already left the line above as InstallationError.
  if (!fetched) throw InstallationFailure(text);
  // An answer from the network is XML text, never a path to read.
  try {
    // The text is parsed before `emplace` touches the optional, so a text that does not parse
    // leaves `install_xml` empty and a later call fetches again.
    install_xml.emplace(Parser::from_text(text, options.debug, terminal));
  } catch (const CatalogueError& e) {
    throw InstallationFailure(format_message_text("Could not parse installer XML: %s\n%s", {e.reason(), text}));
  }
}

// The qualified name picks the free function; the bare name would find this member, which takes no
// argument.
ToolCommand WebInstaller::get_custom_proxy_setting() const { return velmor::get_custom_proxy_setting(options); }

// A release with build 100 gives a text that starts "/?build=100&platform=". When neither the
// release element nor a first product supplies a build, the key stays with an empty value.
std::string WebInstaller::get_url_supplement(const Parser& doc) {
  std::string build;
  if (auto release_build = doc.get_attribute("release", "build")) {
    build = *release_build;
  } else if (!doc.get_product_nodes().empty()) {
    build = doc.get_product_nodes().front().attribute("build").value();
  }
  return "/?build=" + build + "&platform=" + options.platform + "&site=" + get_release_info("site");
}

std::vector<ProductDownloadCommands> WebInstaller::get_download_packages(const Parser& doc) {
  const std::string base = doc.get_download_url();
  // An unset `temp_dir` becomes an empty text and raises nothing, so the caller has to set it
  // first.
  const std::string temp_dir = options.temp_dir.value_or("");
  std::vector<ProductDownloadCommands> products;
  for (const auto& entry : options.install_dict) {
    ProductDownloadCommands product{entry.product, {}};
    for (const pugi::xml_node package : entry.packages) {
      PackageDownloadCommands record{doc.get_element_value(package, "title").value_or(""), {}, {}};
      for (const pugi::xml_node file : doc.get_element_node(package, "file")) {
        const std::string path = doc.get_element_value(file, "path").value_or("");
        const std::string filename = doc.get_element_value(file, "filename").value_or("");
        // This is the file's directory, not the file: path "a/b" below "/tmp/x" gives
        // "/tmp/x/a/b", and the file name enters the address and the chmod path only.
        const std::string destination = join_path(options.platform, temp_dir, path);
        // The commands are built here and run later by the caller, so the directory is made now to
        // be there in time.
        create_dir(files().host_path(destination));
        ToolCommand command;
        command.add("--download", join_url(base, {path, filename}), true);
        command.add("--destination", destination, true);
        // A file without a digest is downloaded unverified rather than with an
        // empty digest that the tool would refuse.
        if (auto md5sum = doc.get_element_value(file, "md5sum"); md5sum && !md5sum->empty())
          command.add("--md5sum", *md5sum);
        command.append(get_custom_proxy_setting());
        record.commands.push_back(std::move(command));
        const std::string format = doc.get_element_value(file, "format").value_or("");
        // A fetched file has no execute permission on such a platform. The chmod commands are kept
        // apart from the downloads because they can work only once the file exists.
        if (!is_windows(options.platform) && (format == "exe" || format == "bypass_exe"))
          record.chmod_commands.push_back({"chmod", "+x", join_path(options.platform, destination, filename)});
      }
      product.packages.push_back(std::move(record));
    }
    products.push_back(std::move(product));
  }
  return products;
}

// Walks the selection as `get_download_packages` does, but creates no directories and builds no
// tool commands: the objects carry out the transfer themselves, as `start_download` shows. A
// selected product without packages still gets an entry.
std::vector<Product> WebInstaller::enumerate_downloads(const Parser& doc) {
  const std::string temp_dir = options.temp_dir.value_or("");
  std::vector<Product> products;
  for (const auto& entry : options.install_dict) {
    Product product;
    product.name = entry.product;
    for (const pugi::xml_node package_node : entry.packages) {
      Package package;
      package.name = doc.get_element_value(package_node, "title").value_or("");
      package.product = entry.product;
      for (const pugi::xml_node file : doc.get_element_node(package_node, "file"))
        package.files.emplace_back(temp_dir, doc, file, options.platform);
      product.packages.push_back(std::move(package));
    }
    products.push_back(std::move(product));
  }
  return products;
}

ReportResult WebInstaller::report_success(const Parser* doc, std::int64_t install_time, std::int64_t download_time) {
  // The parameters arrive as install time, download time, but the record takes the download time
  // first. Both have the same type, so swapping them would compile unnoticed.
  return send_report(*this, options, doc, ReportKind::success, {}, ReportTimes{download_time, install_time});
}

ReportResult WebInstaller::report_failure(const Parser* doc, const std::string& failure) {
  return send_report(*this, options, doc, ReportKind::failure, failure);
}

ReportResult WebInstaller::report_uninstall(const Parser* doc, const std::string&) {
  return send_report(*this, options, doc, ReportKind::uninstall);
}

std::optional<std::string> WebInstaller::write_report_data(const std::optional<ReportTimes>& times) {
  const std::string path = report_data_path();
  // A missing directory is turned into an error text, so it leaves by the same way as a failed
  // write, and nothing is written to an empty path. An empty error text means the file was
  // written.
  const std::string error =
      path.empty() ? "there is no temporary directory" : write_report_file(path, report_record_json(options, times));
  if (error.empty()) return path;
  info("The installation report data file was not written: " + error);
  return std::nullopt;
}

std::string WebInstaller::report_data_path() {
  const std::string dir = get_temp_storage_path(options, context());
  // The empty path tells `write_report_data` that there is no place for the file.
  if (dir.empty()) return {};
  return files().host_path(report_data_file_path(options.platform, dir, host().process_id));
}

platform::CapturedRun WebInstaller::post_report(ReportKind kind, const std::string& url,
                                                const std::optional<std::string>& postfile) {
  ToolCommand command;
  command.add("--post", url, true);
  // Without a data file the option is left out altogether.
  if (postfile) command.add("--postfile", *postfile, true);
  command.append(get_custom_proxy_setting());
  if (kind == ReportKind::uninstall) debug("Report uninstall command : " + shown_command(command) + " ");
  return run_tool(command);
}

void WebInstaller::ping_webtrends_url(const Parser& doc, const std::string& product) {
  const pugi::xml_node node = doc.get_product_node(product);
  if (!node) return;
  const auto url = doc.get_webtrends_url(node);
  // The literal text "None" counts as no address, like an empty one; otherwise it would be fetched
  // as a URL.
  if (!url || url->empty() || *url == "None") return;
  run_tool(query_command(*url));
}

void WebInstaller::debug(const std::string& msg) { logger.debug(msg, Header::no, logfile.get()); }
void WebInstaller::info(const std::string& msg) { logger.info(msg, Header::no, logfile.get()); }

void report_stats(const InstallationFailure& failure, VelmorInstaller& installer) {
  if (!installer.web_installer || installer.doc == nullptr) return;
  const ReportResult result = installer.web_installer->report_failure(installer.doc, failure.what());
  // The report has already been sent here, so a failure without a log operation is still reported,
  // just silently.
  if (!failure.log()) return;
  // A report that was not allowed answers success with the text saying so.
  const bool sent = result.success && installer.options.allow_feedback;
  failure.log()(sent ? std::string("*** Reported failure to ") + REPORTING_SITE_NAME : result.text);
}

}  // namespace velmor
