// Stand-in prerequisite package of the Windows sample release: vcredist_x86.exe and
// vcredist_x64.exe in the installer's directory, run as "<path> /q:a". It records each
// run in %TEMP%\velmor_sample_vcredist.log and ends with the status that
// VELMOR_SAMPLE_VCREDIST_STATUS gives (0 by default; 3010 asks for a restart, 4097 says
// administrator rights are missing).
#include <cstdlib>

#include "stand_in.h"

using namespace stand_in;

int wmain(int argc, wchar_t** argv) {
  if (argc != 2 || std::wstring(argv[1]) != L"/q:a") return fail("usage: vcredist /q:a", 2);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string name = utf8(own_path().substr(own_path().find_last_of(L"\\/") + 1));
  write_file(std::wstring(temp) + L"velmor_sample_vcredist.log", name + " /q:a\r\n", true);
  say("Installed the runtime libraries of " + name);
  const char* status = std::getenv("VELMOR_SAMPLE_VCREDIST_STATUS");
  return status != nullptr ? std::atoi(status) : 0;
}
