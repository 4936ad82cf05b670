/*
 * Turns shell folder names into paths and writes and reads ".lnk" files through the shell's COM
 * objects. Saving and loading take the same route: join COM, create a shell link object, use
 * IShellLinkW for the fields and IPersistFile, asked of the same object, for the disk. When a
 * required step fails the function returns false or none, and the scope objects give back what was
 * acquired by then. No state is kept between calls.
 */
#include "engine/platform/shell_win32.h"

// clang-format off
#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>
#include <shobjidl.h>
// clang-format on

#include <string_view>

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

struct FolderName {
  std::string_view name;
  const KNOWNFOLDERID* id;
};

// The names the shell automation object knows, and the folders they stand for.
constexpr FolderName FOLDERS[] = {
    {"AllUsersDesktop", &FOLDERID_PublicDesktop},
    {"AllUsersPrograms", &FOLDERID_CommonPrograms},
    {"AllUsersStartMenu", &FOLDERID_CommonStartMenu},
    {"AllUsersStartup", &FOLDERID_CommonStartup},
    {"Desktop", &FOLDERID_Desktop},
    {"Favorites", &FOLDERID_Favorites},
    {"Fonts", &FOLDERID_Fonts},
    {"MyDocuments", &FOLDERID_Documents},
    {"NetHood", &FOLDERID_NetHood},
    {"PrintHood", &FOLDERID_PrintHood},
    {"Programs", &FOLDERID_Programs},
    {"Recent", &FOLDERID_Recent},
    {"SendTo", &FOLDERID_SendTo},
    {"StartMenu", &FOLDERID_StartMenu},
    {"Startup", &FOLDERID_Startup},
    {"Templates", &FOLDERID_Templates},
};

// COM for the calling thread, for as long as the object lives. A thread that
// already joined another apartment keeps it; COM works there all the same.
class ComScope {
 public:
  ComScope() : result_(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE)) {}
  ~ComScope() {
    // S_FALSE, the answer when the thread had already joined this kind of apartment, is a success
    // too and needs its own CoUninitialize. RPC_E_CHANGED_MODE took no reference, so balancing it
    // would drop one that belongs to other code on the thread.
    if (SUCCEEDED(result_)) CoUninitialize();
  }
  ComScope(const ComScope&) = delete;
  ComScope& operator=(const ComScope&) = delete;
  bool usable() const { return SUCCEEDED(result_) || result_ == RPC_E_CHANGED_MODE; }

 private:
  HRESULT result_;
};

// Releases a COM interface when it goes.
template <typename T>
class ComPtr {
 public:
  ComPtr() = default;
  ~ComPtr() {
    if (p_ != nullptr) p_->Release();
  }
  ComPtr(const ComPtr&) = delete;
  ComPtr& operator=(const ComPtr&) = delete;
  T* operator->() const { return p_; }
  T** out() { return &p_; }
  // The callee overwrites the pointer without releasing an old one, so pass this while the object
  // is still empty.
  void** out_void() { return reinterpret_cast<void**>(&p_); }
  explicit operator bool() const { return p_ != nullptr; }

 private:
  T* p_ = nullptr;
};

bool has_line_break(const std::string& text) { return text.find_first_of("\r\n") != std::string::npos; }

}  // namespace

std::optional<std::string> shell_special_folder(const std::string& name) {
  for (const FolderName& folder : FOLDERS) {
    // The match is exact, case included: "desktop" finds nothing.
    if (folder.name != name) continue;
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(*folder.id, KF_FLAG_DEFAULT, nullptr, &path);
    std::optional<std::string> found;
    if (SUCCEEDED(result) && path != nullptr) found = win32::narrow(path);
    // The shell allocates the path and the caller must free it, even after a failure; null is
    // accepted here.
    CoTaskMemFree(path);
    return found;
  }
  return std::nullopt;
}

bool save_shell_shortcut(const std::string& link_path, const ShellShortcut& shortcut) {
  // A line break would end up inside the link's fields, where no caller wants one.
  if (has_line_break(shortcut.target) || has_line_break(shortcut.arguments) ||
      has_line_break(shortcut.working_dir))
    return false;
  // Declared before the interface pointers so that it is destroyed after them: interfaces must be
  // released while COM is still initialised on the thread.
  ComScope com;
  if (!com.usable()) return false;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out_void())))
    return false;
  if (FAILED(link->SetPath(win32::widen(shortcut.target).c_str())) ||
      FAILED(link->SetArguments(win32::widen(shortcut.arguments).c_str())) ||
      FAILED(link->SetWorkingDirectory(win32::widen(shortcut.working_dir).c_str())))
    return false;
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out_void()))) return false;
  return SUCCEEDED(file->Save(win32::widen(link_path).c_str(), TRUE));
}

std::optional<ShellShortcut> load_shell_shortcut(const std::string& link_path) {
  ComScope com;
  if (!com.usable()) return std::nullopt;
  ComPtr<IShellLinkW> link;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW, link.out_void())))
    return std::nullopt;
  ComPtr<IPersistFile> file;
  if (FAILED(link->QueryInterface(IID_IPersistFile, file.out_void()))) return std::nullopt;
  // Load fills the link object behind both interfaces, so it has to come before the getters.
  if (FAILED(file->Load(win32::widen(link_path).c_str(), STGM_READ))) return std::nullopt;
  // Room for the longest argument text a link can hold.
  wchar_t buffer[32768];
  ShellShortcut shortcut;
  // SLGP_RAWPATH gives the path as stored, with environment variables left unexpanded. Failing
  // here gives no result, while a failure to read the arguments or working directory leaves just
  // that field empty.
  if (FAILED(link->GetPath(buffer, MAX_PATH, nullptr, SLGP_RAWPATH))) return std::nullopt;
  shortcut.target = win32::narrow(buffer);
  if (SUCCEEDED(link->GetArguments(buffer, static_cast<int>(std::size(buffer))))) shortcut.arguments = win32::narrow(buffer);
  if (SUCCEEDED(link->GetWorkingDirectory(buffer, MAX_PATH))) shortcut.working_dir = win32::narrow(buffer);
  return shortcut;
}

}  // namespace velmor::platform
