// Stand-in registration tool of the Windows sample release, installed as
// <product>\bin\lureg.exe (and bin64\lureg.exe). Every action is printed and recorded
// in <product>\common:
//   --qn2id       generates the usage-feedback id (qn2id.txt), once
//   --setldir     records the root directory (rootdir.txt: LUMETRA_ROOTDIR=...)
//   --file_assoc  records the file associations (file_assoc.txt)
//   --jtag        installs the JTAG server (a line in jtagserver.txt); --silent: quietly
// An unknown option fails with status 2. Each file it writes is added to the
// installed-files list that names this tool, so the uninstaller of the product that
// brought the tool removes what the tool wrote.
#include "stand_in.h"

using namespace stand_in;

namespace {

// The <root>\.<key>_install_files.txt that lists `tool`, and the root as that list
// spells it (the tool's line without "\bin\lureg.exe").
bool find_own_list(const std::wstring& root, const std::wstring& tool, std::wstring& list, std::string& listed_root) {
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW((root + L"\\.*_install_files.txt").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return false;
  const std::string suffix = utf8(tool.substr(root.size()));  // "\\bin\\lureg.exe"
  bool ok = false;
  do {
    std::string text;
    if (!read_file(root + L"\\" + found.cFileName, text)) continue;
    for (const std::string& line : text_lines(text)) {
      if (line.size() > suffix.size() && _stricmp(line.c_str() + line.size() - suffix.size(), suffix.c_str()) == 0) {
        list = root + L"\\" + found.cFileName;
        listed_root = line.substr(0, line.size() - suffix.size());
        ok = true;
        break;
      }
    }
  } while (!ok && FindNextFileW(search, &found));
  FindClose(search);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring tool = own_path();
  const std::wstring root = parent(parent(tool));
  const std::wstring common = root + L"\\common";
  std::wstring list;
  std::string listed_root;
  const bool listed = find_own_list(root, tool, list, listed_root);
  // Adds common\<name> to that list once, spelled as the list spells the tool.
  auto wrote = [&](const std::string& name) {
    if (!listed) return;
    const std::string entry = listed_root + "\\common\\" + name;
    std::string text;
    read_file(list, text);
    const std::vector<std::string> lines = text_lines(text);
    if (std::find(lines.begin(), lines.end(), entry) == lines.end()) write_file(list, entry + "\r\n", true);
  };
  bool silent = false;
  for (int i = 1; i < argc; ++i) silent = silent || std::wstring(argv[i]) == L"--silent";
  for (int i = 1; i < argc; ++i) {
    const std::wstring word = argv[i];
    if (word == L"--qn2id") {
      if (!exists(common + L"\\qn2id.txt"))
        write_file(common + L"\\qn2id.txt", "qn2id-" + std::to_string(GetTickCount64()) + "\r\n");
      wrote("qn2id.txt");
      std::string id;
      read_file(common + L"\\qn2id.txt", id);
      say("usage-feedback id: " + id.substr(0, id.find('\r')));
    } else if (word == L"--setldir") {
      write_file(common + L"\\rootdir.txt", "LUMETRA_ROOTDIR=" + utf8(root) + "\r\n");
      wrote("rootdir.txt");
      say("LUMETRA_ROOTDIR=" + utf8(root));
    } else if (word == L"--file_assoc") {
      write_file(common + L"\\file_assoc.txt", "file associations set\r\n");
      wrote("file_assoc.txt");
      say("file associations set");
    } else if (word == L"--jtag") {
      write_file(common + L"\\jtagserver.txt", "jtag server installed from " + utf8(tool) + "\r\n", true);
      wrote("jtagserver.txt");
      if (!silent) say("JTAG server installed");
    } else if (word != L"--silent") {
      return fail("lureg: unknown option " + utf8(word), 2);
    }
  }
  return 0;
}
