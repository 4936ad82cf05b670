// Stand-in NSIS uninstaller of the Windows sample release, installed by a product
// installer as <product_dir>\uninstall_<key>.exe with that product's settings appended
// (key, product_dir, log_dir, guid, bits; see product_setup.cc). The uninstall entry's
// UninstallString runs it as
//   "<product_dir>\uninstall_<key>.exe" /D=TARGET_DIR
// and the installer of the suite adds the silent switch: ... /S /D=TARGET_DIR.
//
// Like an NSIS uninstaller it works in two processes. The program started copies
// itself to a fresh folder in %TEMP% as "Au_.exe", starts that copy with its own
// arguments and "_?=<product_dir>", and ends at once with status 0; the helper
// "Au_.exe" (retrying a file while the program it came from still holds it) removes every file
// listed in <product_dir>\.<key>_install_files.txt (the marker file and the
// uninstaller among them), the list, the directories left empty up to the target, and
// the product's registry entries, and ends. The installer of the suite therefore
// waits, after the uninstaller, while a process named "Au_.exe" runs. The helper's own
// copy is removed at the next restart, as NSIS does.
//
// Without /S it refuses (the real one would ask), status 2. VELMOR_SAMPLE_UNINSTALL_FAIL
// naming the key makes the helper leave everything in place.
#include <cstdlib>

#include "stand_in.h"

using namespace stand_in;

namespace {

int start_helper(const std::wstring& product_dir) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::wstring dir = std::wstring(temp) + L"~nsu" + std::to_wstring(GetCurrentProcessId()) + L".tmp";
  const std::wstring helper = dir + L"\\Au_.exe";
  make_dirs(dir);
  if (!CopyFileW(own_path().c_str(), helper.c_str(), FALSE)) return fail("cannot copy the uninstaller to " + utf8(helper));
  // The original command line's options, then the product directory, "/D=" last.
  std::wstring line = GetCommandLineW();
  const size_t d = line.rfind(L" /D=");
  std::wstring target = d == std::wstring::npos ? L"" : line.substr(d);
  std::wstring command = L"\"" + helper + L"\" /S \"_?=" + product_dir + L"\"" + target;
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  if (!CreateProcessW(helper.c_str(), command.data(), nullptr, nullptr, FALSE, CREATE_NO_WINDOW, nullptr, dir.c_str(),
                      &startup, &info))
    return fail("cannot start " + utf8(helper));
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  return 0;
}

// Removes a file, retrying while the uninstaller it came from may still hold it.
bool remove_file(const std::wstring& path) {
  for (int attempt = 0; attempt < 50; ++attempt) {
    if (DeleteFileW(path.c_str()) || GetLastError() == ERROR_FILE_NOT_FOUND || GetLastError() == ERROR_PATH_NOT_FOUND)
      return true;
    Sleep(100);
  }
  return false;
}

// Removes the directories left empty, from `dir` up to (not including) `stop`.
void remove_empty_dirs(std::wstring dir, const std::wstring& stop) {
  while (dir.size() > stop.size() && RemoveDirectoryW(dir.c_str())) dir = parent(dir);
}

int uninstall(const Overlay& overlay, const std::wstring& product_dir, const std::wstring& target) {
  const std::string key = overlay.get("key");
  if (const char* failing = std::getenv("VELMOR_SAMPLE_UNINSTALL_FAIL"); failing && key == failing)
    return fail("uninstallation of " + key + " failed on request");
  const std::wstring list = product_dir + L"\\." + wide(key) + L"_install_files.txt";
  std::string listed;
  if (!read_file(list, listed)) return fail("no list of installed files " + utf8(list));
  say("Removing " + key + " from " + utf8(target));
  for (const std::string& line : text_lines(listed)) {
    if (line.empty()) continue;
    const std::wstring path = wide(line);
    if (!remove_file(path)) return fail("cannot remove " + line);
    remove_empty_dirs(parent(path), target);
  }
  remove_file(list);
  // The progress log its installer wrote, which may be in a directory of its own.
  const std::wstring log_dir = target + L"\\" + wide(overlay.get("log_dir"));
  remove_file(log_dir + L"\\log");
  remove_empty_dirs(log_dir, target);
  remove_empty_dirs(product_dir, target);
  const REGSAM bits = view(overlay.get("bits"));
  const std::wstring guid = wide(overlay.get("guid"));
  delete_registry_key(bits, std::wstring(uninstall_key()) + L"\\" + guid, uninstall_key());
  delete_registry_key(bits, std::wstring(velmor_key()) + L"\\" + wide(key) + L"\\" + guid, L"Software");
  return 0;
}

}  // namespace

int main() {
  Overlay overlay;
  if (!read_overlay(overlay)) return fail("damaged uninstaller: no settings appended");
  std::wstring target;
  bool silent = false;
  std::wstring product_dir;
  for (const std::wstring& word : nsis_words(target)) {
    if (word == L"/S") silent = true;
    else if (word.rfind(L"_?=", 0) == 0) product_dir = word.substr(3);
  }
  if (!silent) return fail("the sample uninstaller runs only silently (/S)", 2);
  if (target.size() < 3) return fail("no installation directory given (/D=TARGET_DIR)", 2);
  if (product_dir.empty()) return start_helper(parent(own_path()));

  const int status = uninstall(overlay, product_dir, target);
  // This copy and its folder go at the next restart, like an NSIS helper's.
  MoveFileExW(own_path().c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  MoveFileExW(parent(own_path()).c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
  return status;
}
