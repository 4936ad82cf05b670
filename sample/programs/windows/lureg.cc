// Stand-in registration tool of the Windows sample release, installed as
// <product>\bin\lureg.exe (and bin64\lureg.exe). Every action is printed and recorded
// in <product>\common:
//   --qn2id       generates the usage-feedback id (qn2id.txt), once
//   --setldir     records the root directory (rootdir.txt: LUMETRA_ROOTDIR=...)
//   --file_assoc  records the file associations (file_assoc.txt)
//   --jtag        installs the JTAG server (a line in jtagserver.txt); --silent: quietly
// An unknown option fails with status 2.
#include "stand_in.h"

using namespace stand_in;

int wmain(int argc, wchar_t** argv) {
  const std::wstring tool = own_path();
  const std::wstring root = parent(parent(tool));
  const std::wstring common = root + L"\\common";
  bool silent = false;
  for (int i = 1; i < argc; ++i) silent = silent || std::wstring(argv[i]) == L"--silent";
  for (int i = 1; i < argc; ++i) {
    const std::wstring word = argv[i];
    if (word == L"--qn2id") {
      if (!exists(common + L"\\qn2id.txt"))
        write_file(common + L"\\qn2id.txt", "qn2id-" + std::to_string(GetTickCount64()) + "\r\n");
      std::string id;
      read_file(common + L"\\qn2id.txt", id);
      say("usage-feedback id: " + id.substr(0, id.find('\r')));
    } else if (word == L"--setldir") {
      write_file(common + L"\\rootdir.txt", "LUMETRA_ROOTDIR=" + utf8(root) + "\r\n");
      say("LUMETRA_ROOTDIR=" + utf8(root));
    } else if (word == L"--file_assoc") {
      write_file(common + L"\\file_assoc.txt", "file associations set\r\n");
      say("file associations set");
    } else if (word == L"--jtag") {
      write_file(common + L"\\jtagserver.txt", "jtag server installed from " + utf8(tool) + "\r\n", true);
      if (!silent) say("JTAG server installed");
    } else if (word != L"--silent") {
      return fail("lureg: unknown option " + utf8(word), 2);
    }
  }
  return 0;
}
