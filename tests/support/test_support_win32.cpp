#include "support/test_support.h"

#include "platform/text.h"

#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

namespace {

// Wine shows the Linux root as drive Z:, so folders there are shared with the Linux tools.
constexpr std::wstring_view linux_root = L"Z:\\";

std::string linux_form(std::string_view text) {
  if (text.size() < 3 || (text[0] != 'Z' && text[0] != 'z') || text[1] != ':' || (text[2] != '\\' && text[2] != '/'))
    return std::string(text);
  std::string out(text.substr(2));
  for (char& c : out)
    if (c == '\\') c = '/';
  return out;
}

std::wstring random_name() {
  static std::mt19937_64 generator{std::random_device{}() ^ std::uint64_t(GetCurrentProcessId())};
  static const wchar_t letters[] = L"abcdefghijklmnopqrstuvwxyz0123456789";
  std::wstring name;
  for (int i = 0; i < 10; ++i) name += letters[generator() % 36];
  return name;
}

// A new folder under the Linux /tmp, so that fixtures built by Linux tools and the Windows program meet.
fs::path make_folder() {
  for (int attempt = 0; attempt < 100; ++attempt) {
    fs::path candidate = fs::path(std::wstring(linux_root) + L"tmp") / (L"korvo-test-" + random_name());
    if (CreateDirectoryW(candidate.c_str(), nullptr)) return candidate;
  }
  std::abort();
}

}  // namespace

TempFolder::TempFolder() : path_(make_folder()) {}

TempFolder::~TempFolder() {
  run_shell("chmod -R u+rwX " + shell_quote(path_.string()) + " 2>/dev/null");
  std::error_code ec;
  fs::remove_all(path_, ec);
}

// The Linux shell runs the command from a script file (no quoting through a Windows command line).
// Wine does not hand a Linux program's exit code back to its Windows parent, so the script writes it
// into a file, renamed into place once complete.
int run_shell(const std::string& command, std::string* output) {
  const fs::path work = make_folder();
  const std::string dir = linux_form(path_to_utf8(work));
  write_text_file(work / "script.sh", "( " + command + "\n) >" + (output ? dir + "/out" : std::string("/dev/null")) +
                                          "\necho $? >" + dir + "/status.tmp && mv " + dir + "/status.tmp " + dir +
                                          "/status\n");
  std::wstring line = L"\"Z:\\bin\\sh\" \"" + path_from_utf8(dir + "/script.sh").native() + L"\"";
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process = {};
  if (!CreateProcessW(L"Z:\\bin\\sh", line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    std::error_code ec;
    fs::remove_all(work, ec);
    return -1;
  }
  WaitForSingleObject(process.hProcess, INFINITE);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  for (int waited = 0; !fs::exists(work / "status") && waited < 600000; waited += 10)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const std::string status = read_text_file(work / "status");
  if (output) *output += read_text_file(work / "out");
  std::error_code ec;
  fs::remove_all(work, ec);
  return status.empty() ? -1 : std::atoi(status.c_str());
}

std::string shell_quote(std::string_view text) {
  std::string out = "'";
  for (char c : linux_form(text)) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

fs::path from_linux_path(const std::string& text) {
  if (text.empty() || text[0] != '/') return path_from_utf8(text);
  std::wstring wide = std::wstring(linux_root.substr(0, 2)) + path_from_utf8(text).native();
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return fs::path(wide);
}

namespace {

// The C library's copy (std::getenv) and the process's environment, which the launcher reads. The C
// library removes a variable set to "", so the process's own call comes last: an empty value exists.
void put_environment(const std::string& name, const char* value) {
  const std::wstring wide_name = path_from_utf8(name).native();
  const std::wstring wide_value = value ? path_from_utf8(value).native() : std::wstring();
  _wputenv_s(wide_name.c_str(), wide_value.c_str());
  SetEnvironmentVariableW(wide_name.c_str(), value ? wide_value.c_str() : nullptr);
}

}  // namespace

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  had_ = get_environment(name, old_);
  put_environment(name_, value);
}

ScopedEnv::ScopedEnv(const char* name, const fs::path& value) : ScopedEnv(name, path_to_utf8(value).c_str()) {}

ScopedEnv::~ScopedEnv() { put_environment(name_, had_ ? old_.c_str() : nullptr); }

fs::path null_device() { return L"NUL"; }

std::string linux_path(const fs::path& path) { return linux_form(path_to_utf8(path)); }

std::string linux_tool(const char* name) { return std::string(KORVO_LINUX_BUILD) + "/" + name; }

void set_environment(const char* name, const std::string& value) { put_environment(name, value.c_str()); }

// The Linux shell starts a Windows program of the build through Wine, in the same prefix.
std::string program_runner() { return "timeout -k 10 300 /usr/lib/wine/wine64 "; }

// The Windows path itself (not its Linux form): the program under Wine reads it as Windows names it.
std::string program_argument(const fs::path& path) {
  std::string out = "'";
  for (char c : path_to_utf8(path)) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

void resize_sparse(const fs::path& path, std::uintmax_t size) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  LARGE_INTEGER end;
  end.QuadPart = LONGLONG(size);
  const bool done = file != INVALID_HANDLE_VALUE && SetFilePointerEx(file, end, nullptr, FILE_BEGIN) && SetEndOfFile(file);
  const DWORD error = GetLastError();
  if (file != INVALID_HANDLE_VALUE) CloseHandle(file);
  if (!done)
    throw fs::filesystem_error("cannot resize file", path, std::error_code(int(error), std::system_category()));
}
