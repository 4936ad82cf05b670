// Stand-in NSIS product installer of the Windows sample release. The release
// builder appends to this program the settings of one product installer:
//   key          catalogue key ("auto-lumetra": the Lumetra edition found in the target)
//   product_dir  the product's directory below the target (where its files and lists go)
//   log_dir      the directory below the target whose file "log" takes the progress lines
//   marker       the product's marker file below the target, GUID on its first line
//                (empty for an installer that adds to another product, like the help)
//   guid, name, version, bits ("32": 32-bit registry view like an NSIS installer; "64")
// and the files it installs below product_dir, among them its uninstaller.
//
// What the installer of the suite relies on, and this program does:
//   "INSTALLER" /S [/SHOW_PROGRESS] [/PROGRAM_FILES=FOLDER] [/DEBUG] [/COPY_FILES]
//               [/COMPONENTS=WHICH] /D=TARGET_DIR
//   "INSTALLER" /S /DESKTOP_SHORTCUT=NAME ... /D=TARGET_DIR
// - "/D=" comes last and takes the rest of the line, blanks included (NSIS' rule);
// - writes "INSTALL_PERCENTAGE:n" lines and "INSTALL_COMPLETE" to TARGET_DIR\<log_dir>\log
//   (and its output);
// - installs its files and lists each (absolute path) in
//   <product_dir>\.<key>_install_files.txt, which its uninstaller reads;
// - writes the marker file and, unless /COPY_FILES, the set-up steps: the uninstall
//   entry HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\<guid> (UninstallString
//   "<product_dir>\uninstall_<key>.exe" /D=TARGET_DIR) and the product entry
//   HKLM\Software\Velmor Corporation\<key>\<guid> (Version, DisplayName, InstallDir);
// - /DESKTOP_SHORTCUT=NAME makes the desktop shortcut NAME.lnk in the public desktop;
// - leaves <product_dir>\.reboot when VELMOR_SAMPLE_REBOOT names its key or is "all";
// - fails with status 1 after half its files when VELMOR_SAMPLE_FAIL names its key or is
//   "all"; sleeps VELMOR_SAMPLE_SLEEP seconds between steps.
#include <shlobj.h>
#include <shobjidl.h>

#include <cstdlib>

#include "stand_in.h"

using namespace stand_in;

namespace {

bool wanted(const char* variable, const std::string& key) {
  const char* value = std::getenv(variable);
  return value != nullptr && (std::string(value) == "all" || key == value);
}

void step(const std::wstring& log, int percent) {
  const std::string line = "INSTALL_PERCENTAGE:" + std::to_string(percent);
  write_file(log, line + "\r\n", true);
  say(line);
  if (const char* seconds = std::getenv("VELMOR_SAMPLE_SLEEP")) Sleep(static_cast<DWORD>(std::atof(seconds) * 1000));
}

// Adds a path to the product's list of installed files once.
void list_installed(const std::wstring& list, const std::wstring& path) {
  std::string listed;
  read_file(list, listed);
  const std::string line = utf8(path) + "\r\n";
  if (("\r\n" + listed).find("\r\n" + line) == std::string::npos) write_file(list, line, true);
}

int desktop_shortcut(const std::wstring& name, const std::wstring& target) {
  wchar_t* desktop = nullptr;
  if (FAILED(SHGetKnownFolderPath(FOLDERID_PublicDesktop, 0, nullptr, &desktop))) return fail("no public desktop");
  const std::wstring link = std::wstring(desktop) + L"\\" + name + L".lnk";
  CoTaskMemFree(desktop);
  CoInitialize(nullptr);
  IShellLinkW* shell_link = nullptr;
  IPersistFile* file = nullptr;
  bool ok = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                       reinterpret_cast<void**>(&shell_link))) &&
            SUCCEEDED(shell_link->SetPath(target.c_str())) &&
            SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
            SUCCEEDED(file->Save(link.c_str(), TRUE));
  if (file) file->Release();
  if (shell_link) shell_link->Release();
  CoUninitialize();
  if (!ok) return fail("cannot create " + utf8(link));
  say("Created desktop shortcut " + utf8(link));
  return 0;
}

}  // namespace

int main() {
  Overlay overlay;
  if (!read_overlay(overlay)) return fail("damaged installer: no settings appended");
  std::wstring target;
  bool silent = false, copy_files = false;
  std::wstring shortcut, options;
  for (const std::wstring& word : nsis_words(target)) {
    if (word == L"/S") silent = true;
    else if (word == L"/COPY_FILES") copy_files = true;
    else if (word.rfind(L"/DESKTOP_SHORTCUT=", 0) == 0) shortcut = word.substr(18);
    options += L" " + word;  // /SHOW_PROGRESS, /PROGRAM_FILES=, /DEBUG, /COMPONENTS= are only recorded
  }
  if (!silent) return fail("the sample installer runs only silently (/S)", 2);
  if (target.size() < 3 || target[1] != L':' || (target[2] != L'\\' && target[2] != L'/'))
    return fail("no absolute installation directory given (/D=TARGET_DIR)", 2);

  std::string key = overlay.get("key");
  if (key == "auto-lumetra") key = exists(target + L"\\lumetra\\bin\\luvweid.fil") ? "lumetra_free" : "lumetra";
  const std::wstring product_dir = target + L"\\" + wide(overlay.get("product_dir"));
  if (!shortcut.empty()) return desktop_shortcut(shortcut, product_dir + L"\\bin\\" + wide(key) + L".exe");

  const std::wstring log = target + L"\\" + wide(overlay.get("log_dir")) + L"\\log";
  const std::wstring list = product_dir + L"\\." + wide(key) + L"_install_files.txt";
  say("Installing " + key + " into " + utf8(target) + " with" + utf8(options));
  make_dirs(product_dir);
  step(log, 10);
  size_t done = 0;
  for (const auto& [relative, data] : overlay.files) {
    std::wstring path = product_dir + L"\\" + wide(relative);
    for (wchar_t& c : path)
      if (c == L'/') c = L'\\';
    if (!write_file(path, data)) return fail("cannot write " + utf8(path));
    list_installed(list, path);
    ++done;
    if (done * 2 >= overlay.files.size() && wanted("VELMOR_SAMPLE_FAIL", key))
      return fail("installation of " + key + " failed on request");
    step(log, static_cast<int>(10 + 80 * done / overlay.files.size()));
  }

  const std::string guid = overlay.get("guid");
  if (!overlay.get("marker").empty()) {
    std::wstring marker = target + L"\\" + wide(overlay.get("marker"));
    for (wchar_t& c : marker)
      if (c == L'/') c = L'\\';
    if (!write_file(marker, guid + "\r\n")) return fail("cannot write " + utf8(marker));
    list_installed(list, marker);
    if (!copy_files) {
      const REGSAM bits = view(overlay.get("bits"));
      const std::wstring uninstall = std::wstring(uninstall_key()) + L"\\" + wide(guid);
      const std::wstring product = std::wstring(velmor_key()) + L"\\" + wide(key) + L"\\" + wide(guid);
      const std::wstring name = wide(overlay.get("name")), version = wide(overlay.get("version"));
      const std::wstring uninstaller = L"\"" + product_dir + L"\\uninstall_" + wide(key) + L".exe\" /D=" + target;
      bool ok = set_registry_text(bits, uninstall, L"DisplayName", name + L" " + version) &&
                set_registry_text(bits, uninstall, L"DisplayVersion", version) &&
                set_registry_text(bits, uninstall, L"Publisher", L"Velmor Corporation") &&
                set_registry_text(bits, uninstall, L"InstallLocation", target) &&
                set_registry_text(bits, uninstall, L"UninstallString", uninstaller) &&
                set_registry_text(bits, product, L"Version", version) &&
                set_registry_text(bits, product, L"DisplayName", name) &&
                set_registry_text(bits, product, L"InstallDir", target);
      if (!ok) return fail("cannot write the registry entries (administrator rights needed)");
    }
  }
  if (wanted("VELMOR_SAMPLE_REBOOT", key)) write_file(product_dir + L"\\.reboot", "");
  step(log, 100);
  write_file(log, "INSTALL_COMPLETE\r\n", true);
  say("INSTALL_COMPLETE");
  return 0;
}
