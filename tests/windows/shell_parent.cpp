// A window program with no console that starts another the way Explorer does (ShellExecuteExW), waits
// for it and exits with its exit code: shell_parent.exe PROGRAM [ARGUMENTS...].
#include <windows.h>

#include <shellapi.h>

#include <string>

int main() {
  int count = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!argv || count < 2) return 2;
  std::wstring parameters;
  for (int i = 2; i < count; ++i) parameters += (i > 2 ? L" \"" : L"\"") + std::wstring(argv[i]) + L"\"";
  SHELLEXECUTEINFOW info{};
  info.cbSize = sizeof info;
  info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC;
  info.lpVerb = L"open";
  info.lpFile = argv[1];
  info.lpParameters = parameters.c_str();
  info.nShow = SW_SHOWNORMAL;
  if (!ShellExecuteExW(&info) || !info.hProcess) return 3;
  WaitForSingleObject(info.hProcess, INFINITE);
  DWORD code = 4;
  GetExitCodeProcess(info.hProcess, &code);
  return int(code);
}
