#include "engine/install/cleanup_batch.h"

#include "engine/platform/exclusive_file.h"

namespace velmor {

std::optional<std::string> batch_quoted(std::string_view path) {
  if (path.find_first_of("\"\r\n") != std::string_view::npos) return std::nullopt;
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '%') quoted += '%';
    quoted += c;
  }
  return quoted + '"';
}

std::string batch_file_dir(const Environment& env, const std::string& fallback_dir) {
  for (const char* name : {"TMP", "TEMP"})
    if (auto dir = env(name); dir && !dir->empty()) return *dir;
  return fallback_dir;
}

std::vector<std::string> self_deleting_batch_lines(const std::vector<std::string>& commands,
                                                   const std::string& quoted_batch_path) {
  std::vector<std::string> lines = {"@echo off", "ping -n 30 127.0.0.1>nul"};
  lines.insert(lines.end(), commands.begin(), commands.end());
  lines.push_back("del " + quoted_batch_path);
  return lines;
}

std::string join_batch_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += "\r\n";
    text += lines[i];
  }
  return text;
}

std::string write_batch_file(const platform::FileSystem& files, const std::string& path,
                             const std::vector<std::string>& lines) {
  return platform::write_new_file(files.host_path(path), join_batch_lines(lines), 0700);
}

bool start_batch_file(platform::OsServices& os, const std::string& path, const std::string& dir) {
  return os.start_hidden_detached({path}, dir);
}

}  // namespace velmor
