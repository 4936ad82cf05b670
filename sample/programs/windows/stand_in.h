// What the stand-in Windows programs of the sample release share: UTF-16 text,
// files and directories, their own overlay of settings, and registry writes. Each
// program is one small .cc file beside this header, cross-built with mingw-w64.
#pragma once

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace stand_in {

// The line that starts the settings appended to a program's .exe (after its last
// PE section, where an NSIS installer keeps its archive). After it come "name=value"
// lines, then for each payload file "file RELATIVE/PATH SIZE" and SIZE bytes.
inline const char* overlay_mark() { return "\n#VELMOR-SAMPLE-" "OVERLAY 1\n"; }

struct Overlay {
  std::map<std::string, std::string> settings;
  std::vector<std::pair<std::string, std::string>> files;  // relative path (slashes), bytes
  std::string get(const std::string& name) const {
    auto it = settings.find(name);
    return it == settings.end() ? std::string() : it->second;
  }
};

inline std::wstring wide(const std::string& text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0);
  std::wstring out(n, L'\0');
  MultiByteToWideChar(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), n);
  return out;
}

inline std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), nullptr, 0, nullptr, nullptr);
  std::string out(n, '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), (int)text.size(), out.data(), n, nullptr, nullptr);
  return out;
}

inline void say(const std::string& line) {
  std::fputs((line + "\n").c_str(), stdout);
  std::fflush(stdout);
}

inline int fail(const std::string& message, int status = 1) {
  std::fputs(("Error: " + message + "\n").c_str(), stderr);
  return status;
}

inline std::wstring own_path() {
  wchar_t path[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, path, (DWORD)(sizeof path / sizeof *path));
  return std::wstring(path, n);
}

inline std::wstring parent(const std::wstring& path) {
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? L"." : path.substr(0, slash);
}

inline bool read_file(const std::wstring& path, std::string& data) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                            OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  data.clear();
  char chunk[65536];
  DWORD got = 0;
  while (ReadFile(file, chunk, sizeof chunk, &got, nullptr) && got > 0) data.append(chunk, got);
  CloseHandle(file);
  return true;
}

// The lines of a text file, each without its "\r\n" or "\n" end.
inline std::vector<std::string> text_lines(const std::string& text) {
  std::vector<std::string> lines;
  for (size_t pos = 0; pos < text.size();) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    pos = end + 1;
  }
  return lines;
}

// Creates the directory and its parents.
inline void make_dirs(const std::wstring& dir) {
  if (dir.size() <= 3 || GetFileAttributesW(dir.c_str()) != INVALID_FILE_ATTRIBUTES) return;
  make_dirs(parent(dir));
  CreateDirectoryW(dir.c_str(), nullptr);
}

inline bool write_file(const std::wstring& path, const std::string& data, bool append = false) {
  make_dirs(parent(path));
  HANDLE file = CreateFileW(path.c_str(), append ? FILE_APPEND_DATA : GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                            append ? OPEN_ALWAYS : CREATE_ALWAYS, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  bool ok = WriteFile(file, data.data(), (DWORD)data.size(), &written, nullptr) && written == data.size();
  return CloseHandle(file) && ok;
}

inline bool exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The settings and payload appended to this program's own .exe.
inline bool read_overlay(Overlay& overlay) {
  std::string exe;
  if (!read_file(own_path(), exe)) return false;
  // The overlay begins where the program's image ends: after the last section's data.
  // (Its payload may hold other programs with overlays of their own.)
  if (exe.size() < 0x40) return false;
  const auto number = [&](size_t at, size_t bytes) {
    size_t value = 0;
    for (size_t i = 0; i < bytes && at + i < exe.size(); ++i) value |= size_t(uint8_t(exe[at + i])) << (8 * i);
    return value;
  };
  const size_t header = number(0x3C, 4);
  const size_t sections = header + 24 + number(header + 20, 2);
  size_t image_end = 0;
  for (size_t i = 0; i < number(header + 6, 2); ++i) {
    const size_t section = sections + 40 * i;
    image_end = std::max(image_end, number(section + 20, 4) + number(section + 16, 4));
  }
  size_t at = exe.find(overlay_mark(), image_end);
  if (at == std::string::npos) return false;
  size_t pos = at + std::string(overlay_mark()).size();
  while (pos < exe.size()) {
    size_t end = exe.find('\n', pos);
    if (end == std::string::npos) end = exe.size();
    std::string line = exe.substr(pos, end - pos);
    pos = end + 1;
    if (line.rfind("file ", 0) == 0) {
      size_t blank = line.rfind(' ');
      size_t size = std::stoul(line.substr(blank + 1));
      overlay.files.emplace_back(line.substr(5, blank - 5), exe.substr(pos, size));
      pos += size;
    } else if (size_t eq = line.find('='); eq != std::string::npos) {
      overlay.settings[line.substr(0, eq)] = line.substr(eq + 1);
    }
  }
  return true;
}

// The words of the command line before an NSIS-style "/D=", and the directory after
// it: "/D=" is the last option and takes the rest of the line, blanks included.
inline std::vector<std::wstring> nsis_words(std::wstring& directory) {
  std::wstring line = GetCommandLineW();
  size_t d = line.rfind(L" /D=");
  if (d != std::wstring::npos) {
    directory = line.substr(d + 4);
    while (!directory.empty() && (directory.back() == L' ' || directory.back() == L'"')) directory.pop_back();
    line = line.substr(0, d);
  }
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(line.c_str(), &count);
  std::vector<std::wstring> words(argv + 1, argv + count);
  LocalFree(argv);
  return words;
}

inline REGSAM view(const std::string& bits) { return bits == "64" ? KEY_WOW64_64KEY : KEY_WOW64_32KEY; }

inline bool set_registry_text(REGSAM view, const std::wstring& key, const wchar_t* name, const std::wstring& value) {
  HKEY handle = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &handle,
                      nullptr) != ERROR_SUCCESS)
    return false;
  bool ok = RegSetValueExW(handle, name, 0, REG_SZ, (const BYTE*)value.c_str(),
                           (DWORD)((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
  RegCloseKey(handle);
  return ok;
}

// Deletes a key with its subkeys, then each parent left empty up to (not including) `stop`.
inline void delete_registry_key(REGSAM view, std::wstring key, const std::wstring& stop) {
  HKEY root = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"", 0, KEY_ALL_ACCESS | view, &root) != ERROR_SUCCESS) return;
  RegDeleteTreeW(root, key.c_str());
  RegDeleteKeyExW(root, key.c_str(), view, 0);
  while ((key = parent(key)) != stop && key.size() > stop.size()) {
    if (RegDeleteKeyExW(root, key.c_str(), view, 0) != ERROR_SUCCESS) break;  // not empty
  }
  RegCloseKey(root);
}

inline const wchar_t* uninstall_key() { return L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall"; }
inline const wchar_t* velmor_key() { return L"Software\\Velmor Corporation"; }

}  // namespace stand_in
