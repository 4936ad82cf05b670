/*
 * Builds a one-line JSON record of a run, stores it in a new file and has the sender post it to an
 * address taken from the catalogue document. Sending ends early when feedback is off, the
 * connection fails or there is no address, whereas a data file that cannot be written only drops
 * the data from the post. The report kind selects the address, the text for a missing address and
 * the expected answer in separate switches, so a new kind has to be added to each of them.
 */
#include "engine/report/statistics_report.h"

#include <filesystem>
#include <functional>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include "engine/files/file_utils.h"
#include "engine/files/platform_facts.h"
#include "engine/platform/exclusive_file.h"

namespace velmor {

namespace {

// The order of the tests decides: dvd wins over the other options, and standalone counts only for
// a local install. With local_install set, download_only has no effect on the answer.
std::string_view install_flow(const Options& o) {
  if (o.dvd) return "dvd";
  if (!o.local_install && !o.download_only) return "download_install";
  if (!o.local_install && o.download_only) return "download_only";
  if (o.standalone) return "standalone";
  return "local";
}

std::optional<std::string> report_address(const Parser* doc, ReportKind kind) {
  if (doc == nullptr) return std::nullopt;
  switch (kind) {
    case ReportKind::success: return doc->get_success_url();
    case ReportKind::failure: return doc->get_failure_url();
    case ReportKind::uninstall: return doc->get_uninstall_url();
  }
  return std::nullopt;
}

std::string_view missing_address_text(ReportKind kind) {
  switch (kind) {
    case ReportKind::success: return "Success URL is None";
    case ReportKind::failure: return "Failure URL is None";
    case ReportKind::uninstall: return "Uninstall URL is None";
  }
  return "";
}

}  // namespace

std::string_view acceptance_answer(ReportKind kind) {
  switch (kind) {
    case ReportKind::success: return "report_success_ok";
    case ReportKind::failure: return "report_failure_ok";
    case ReportKind::uninstall: return "report_uninstall_ok";
  }
  return "";
}

std::string report_record_json(const Options& o, const std::optional<ReportTimes>& times) {
  nlohmann::json components = nlohmann::json::array();
  for (const auto& entry : o.install_dict) components.push_back(entry.product);
  // Stays JSON null unless both the host and the type are set, so a type without a host is not
  // reported.
  nlohmann::json proxy_type = nullptr;
  if (o.proxyhost && o.proxytype) proxy_type = *o.proxytype;
  // An array of pairs keeps the members in the order written here; a default nlohmann::json object
  // would sort them by name.
  const std::pair<const char*, nlohmann::json> members[] = {
      {"install_type", o.is_service_pack && !o.is_service_pack->empty() ? "patch" : "full"},
      {"install_mode", o.gui ? "gui" : "commandline"},
      {"install_flow", std::string(install_flow(o))},
      {"proxy_type", proxy_type},
      {"download_time", times ? nlohmann::json(std::to_string(times->download_seconds)) : nlohmann::json(0)},
      {"install_time", times ? nlohmann::json(std::to_string(times->install_seconds)) : nlohmann::json(0)},
      {"components", components},
  };
  // Arrays are written with the same ", " between their items as the members.
  std::function<std::string(const nlohmann::json&)> encode = [&encode](const nlohmann::json& value) {
    // Strings that are not valid UTF-8 make dump() throw, which is what the handler below turns
    // into the error record.
    if (!value.is_array()) return value.dump(-1, ' ', true);
    std::string text = "[";
    // A size above 1 means that an item already follows the bracket, so the separator goes before
    // every item but the first. The member loop below uses the same test.
    for (const auto& item : value) text += (text.size() > 1 ? ", " : "") + encode(item);
    return text + "]";
  };
  try {
    std::string text = "{";
    for (const auto& [name, value] : members) {
      if (text.size() > 1) text += ", ";
      text += encode(name) + ": " + encode(value);
    }
    return text + "}";
  } catch (const nlohmann::json::exception& e) {
    // The partly built text is dropped with the try block, so the record is either whole or just
    // this error object.
    return "{" + encode("error") + ": " + encode(std::string(e.what())) + "}";
  }
}

std::string report_data_file_path(const std::string& platform, const std::string& dir, int process_id) {
  return join_path(platform, dir, fmt::format("velmor_inst_{}.dat", process_id));
}

std::string write_report_file(const std::string& path, const std::string& record) {
  // The temporary directory of a run that downloaded nothing (an uninstall
  // started from the installation's copy) may not be there yet.
  const std::string dir = std::filesystem::path(path).parent_path().string();
  // A bare file name has an empty parent path, and then there is no directory to create.
  if (!dir.empty()) {
    if (const std::string error = create_dir_error(dir); !error.empty()) return "cannot create " + dir + ": " + error;
  }
  return platform::write_new_file(path, record, 0600);
}

std::string escape_query_value(std::string_view text) {
  static constexpr char hex[] = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps those above 0x7F positive, so that both halves are valid
  // indexes into the digit table: the bytes C3 A9 become "%C3%A9".
  for (unsigned char c : text) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                            c == '-' || c == '.' || c == '_' || c == '~';
    if (unreserved) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

ReportResult send_report(ReportSender& sender, const Options& options, const Parser* doc, ReportKind kind,
                         const std::string& reason, const std::optional<ReportTimes>& times) {
  // A disabled report counts as a success, and the sender is not called at all.
  if (!options.allow_feedback) return {true, "Installation report was disabled. Skip this process."};

  const auto [connected, connection_text] = sender.check_connection();
  if (!connected) {
    if (kind == ReportKind::uninstall) return {false, "There was an error connecting to the Internet."};
    return {false, fmt::format("There was an error connecting to the Internet: ({})", connection_text)};
  }

  const auto address = report_address(doc, kind);
  if (!address) return {false, std::string(missing_address_text(kind))};
  // A null document yields no address, so the check above also guarantees that doc can be
  // dereferenced here.
  std::string url = *address + sender.get_url_supplement(*doc);
  sender.debug("POSTing to " + url);
  // Added after the debug line, so the logged address does not contain the reason. The leading "&"
  // relies on the supplement having already opened the query with "?".
  if (kind == ReportKind::failure && !reason.empty()) url += "&reason=" + escape_query_value(reason);

  std::optional<std::string> data_file;
  const std::string path = sender.report_data_path();
  // Times passed with a failure or uninstall report are ignored, and the record then carries
  // zeros.
  const std::string record = report_record_json(options, kind == ReportKind::success ? times : std::nullopt);
  const std::string error = path.empty() ? "there is no temporary directory for its data file"
                                         : write_report_file(path, record);
  if (error.empty()) {
    data_file = path;
  } else {
    sender.info("The installation report is sent without its data: " + error);
  }

  const platform::CapturedRun run = sender.post_report(kind, url, data_file);
  // The file must stay until post_report returns, because the tool reads it. Only a file written
  // by this call is removed: when writing was refused, data_file is unset and whatever occupies
  // the path remains. A failed removal is ignored and does not change the result.
  if (data_file) {
    std::error_code ec;
    std::filesystem::remove(*data_file, ec);
  }
  if (run.started && run.out == acceptance_answer(kind)) return {true, run.out};
  // A tool that ran but brought back another answer is reported with its error output, one that
  // did not start with the reason for that.
  return {false, run.started ? run.err : run.error};
}

}  // namespace velmor
