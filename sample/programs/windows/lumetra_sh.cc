// Stand-in Lumetra shell of the Windows sample release, installed as
// lumetra\bin\lumetra_sh.exe. It knows one task:
//   lumetra_sh.exe -t install_device_archive -archive FILE [-show_qt_progress]
// It loads a device archive (a text file whose first line is "VELMOR_DEVICE_ARCHIVE 1"
// and whose "family NAME" line names the device family) into common\devinfo of the
// Lumetra directory, appends its progress to common\devinfo\lda.log ("INSTALL_PERCENTAGE:n"
// lines, "INSTALL_COMPLETE" at the end, or a line beginning "Error:"), and writes the
// device support's marker file devices\instanceguid.txt.
#include "stand_in.h"

using namespace stand_in;

int wmain(int argc, wchar_t** argv) {
  const std::wstring root = parent(parent(own_path()));
  const std::wstring devinfo = root + L"\\common\\devinfo";
  const std::wstring log = devinfo + L"\\lda.log";
  make_dirs(devinfo);
  auto error = [&](const std::string& text) {
    write_file(log, "Error: " + text + "\r\n", true);
    return fail(text);
  };
  std::wstring task, archive;
  for (int i = 1; i < argc; ++i) {
    const std::wstring word = argv[i];
    if (word == L"-t" && i + 1 < argc) task = argv[++i];
    else if (word == L"-archive" && i + 1 < argc) archive = argv[++i];
    else if (word != L"-show_qt_progress") return error("unknown argument " + utf8(word));
  }
  if (task != L"install_device_archive") return error("unknown task '" + utf8(task) + "'");
  std::string data;
  if (!read_file(archive, data)) return error("device archive " + utf8(archive) + " does not exist");
  if (data.rfind("VELMOR_DEVICE_ARCHIVE 1", 0) != 0) return error(utf8(archive) + " is not a device archive");
  const size_t at = data.find("\nfamily ");
  if (at == std::string::npos) return error(utf8(archive) + " names no device family");
  std::string family = data.substr(at + 8, data.find('\n', at + 8) - at - 8);
  if (!family.empty() && family.back() == '\r') family.pop_back();

  write_file(log, "INSTALL_PERCENTAGE:10\r\n", true);
  std::wstring name = archive.substr(archive.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.rfind(L'.')) + L".db";
  if (!write_file(devinfo + L"\\" + wide(family) + L"\\" + name, data))
    return error("cannot write into " + utf8(devinfo) + "\\" + family);
  write_file(log, "INSTALL_PERCENTAGE:100\r\n", true);
  write_file(root + L"\\devices\\instanceguid.txt", "{5E1F8A2C-0D3E-4C1B-9F00-DE71CE500001}\r\n");
  write_file(log, "INSTALL_COMPLETE\r\n", true);
  say("Loaded device archive " + utf8(name) + " into " + utf8(devinfo) + "\\" + family);
  return 0;
}
