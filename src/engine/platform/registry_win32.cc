/*
 * Reads values and subkey names below HKEY_LOCAL_MACHINE in a chosen 32-bit or 64-bit view. Both
 * readers normalize the key text, open the key through a scoped owner with just the access they
 * need, and convert results from wide characters. A key that cannot be opened gives no value or an
 * empty list, not an error.
 */
#include "engine/platform/registry_win32.h"

#include <windows.h>

#include "engine/platform/win32_support.h"

namespace velmor::platform {
namespace {

// "\Software\\Velmor\" -> "Software\Velmor": the registry refuses empty segments.
std::wstring key_path(const std::string& key) {
  std::string path;
  for (char c : key) {
    // Skips a backslash at the start or right after another, so at most one can be left at the
    // end, and a single pop_back removes it.
    if (c == '\\' && (path.empty() || path.back() == '\\')) continue;
    path += c;
  }
  if (!path.empty() && path.back() == '\\') path.pop_back();
  return win32::widen(path);
}

// The flag is explicit so that the result does not depend on whether this process is 32-bit or
// 64-bit.
REGSAM view_flag(RegistryView view) {
  return view == RegistryView::view32 ? KEY_WOW64_32KEY : KEY_WOW64_64KEY;
}

// An open key, closed when it goes.
class OpenKey {
 public:
  OpenKey(RegistryView view, const std::string& key, REGSAM access) {
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key_path(key).c_str(), 0, access | view_flag(view), &key_) !=
        ERROR_SUCCESS)
      key_ = nullptr;
  }
  ~OpenKey() {
    if (key_ != nullptr) RegCloseKey(key_);
  }
  OpenKey(const OpenKey&) = delete;
  OpenKey& operator=(const OpenKey&) = delete;
  HKEY get() const { return key_; }

 private:
  HKEY key_ = nullptr;
};

// A string of wide characters from registry data, which need not end in a null.
std::wstring wide_data(const std::vector<BYTE>& data) {
  // The division drops an odd last byte.
  std::wstring text(reinterpret_cast<const wchar_t*>(data.data()), data.size() / sizeof(wchar_t));
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace

std::optional<std::string> read_registry_value(RegistryView view, const std::string& key,
                                               const std::string& name) {
  OpenKey open(view, key, KEY_QUERY_VALUE);
  if (open.get() == nullptr) return std::nullopt;
  const std::wstring value_name = win32::widen(name);
  std::vector<BYTE> data;
  DWORD type = 0;
  // Starts as "more data" so that the loop runs at least once.
  LSTATUS status = ERROR_MORE_DATA;
  // A value may grow between the size query and the read: ask again.
  for (int attempt = 0; attempt < 4 && status == ERROR_MORE_DATA; ++attempt) {
    DWORD size = 0;
    status = RegQueryValueExW(open.get(), value_name.c_str(), nullptr, &type, nullptr, &size);
    if (status != ERROR_SUCCESS) return std::nullopt;
    // The extra wide character keeps the buffer non-empty for a zero-length value. `size` still
    // holds the queried length, and the read updates it to the real one for the resize below.
    data.assign(size + sizeof(wchar_t), 0);
    status = RegQueryValueExW(open.get(), value_name.c_str(), nullptr, &type, data.data(), &size);
    data.resize(size);
  }
  if (status != ERROR_SUCCESS) return std::nullopt;
  switch (type) {
    case REG_SZ:
    case REG_EXPAND_SZ:
      return win32::narrow(wide_data(data));
    case REG_MULTI_SZ: {
      // The closing nulls are already stripped, so the ones left separate strings: "a\0b\0\0"
      // becomes "a\nb".
      std::wstring text = wide_data(data);
      for (wchar_t& c : text)
        if (c == L'\0') c = L'\n';
      return win32::narrow(text);
    }
    case REG_DWORD:
      // Stored data can be shorter than its type claims; reading it as a number would then run
      // past the buffer.
      if (data.size() < sizeof(DWORD)) return std::nullopt;
      return std::to_string(*reinterpret_cast<const DWORD*>(data.data()));
    case REG_QWORD:
      if (data.size() < sizeof(ULONGLONG)) return std::nullopt;
      return std::to_string(*reinterpret_cast<const ULONGLONG*>(data.data()));
    default:
      // Other types, binary data among them, come back as raw bytes without conversion.
      return std::string(data.begin(), data.end());
  }
}

std::vector<std::string> read_registry_subkeys(RegistryView view, const std::string& key) {
  std::vector<std::string> names;
  OpenKey open(view, key, KEY_ENUMERATE_SUB_KEYS);
  if (open.get() == nullptr) return names;
  wchar_t name[256];  // a key name is at most 255 characters
  for (DWORD index = 0;; ++index) {
    // Reset in each round: the call takes the buffer's capacity here and overwrites it with the
    // name's length, without the null.
    DWORD length = static_cast<DWORD>(std::size(name));
    const LSTATUS status = RegEnumKeyExW(open.get(), index, name, &length, nullptr, nullptr, nullptr, nullptr);
    // Running out of subkeys ends the loop, and so does a failure; the names gathered so far are
    // returned.
    if (status != ERROR_SUCCESS) break;
    names.push_back(win32::narrow(std::wstring_view(name, length)));
  }
  return names;
}

}  // namespace velmor::platform
