#include "platform/processes.h"

#include "platform/text.h"

#include <windows.h>

#include <tlhelp32.h>

#include <algorithm>
#include <map>
#include <mutex>

void keep_library_search_in_system_folder() {
  SetDefaultDllDirectories(LOAD_LIBRARY_SEARCH_SYSTEM32);
  // Wine resolves its own DLLs' delay-loaded dependencies with the program's folder first, whatever the
  // default directories say: the ones WinHTTP's certificate checks pull in are loaded from System32 here,
  // so that those later lookups by name find them already loaded.
  for (const wchar_t* name : {L"bcrypt.dll", L"crypt32.dll"}) LoadLibraryExW(name, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
}

namespace {

// One argument quoted so that the child's command-line parser gives it back unchanged: backslashes are
// literal except before a double quote, which is escaped.
void append_quoted(std::wstring& line, const std::wstring& argument) {
  // An empty argument must take the quoted path: unquoted it would vanish from the command line.
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
    line += argument;
    return;
  }
  line += L'"';
  for (std::size_t i = 0;; ++i) {
    std::size_t backslashes = 0;
    while (i < argument.size() && argument[i] == L'\\') {
      ++i;
      ++backslashes;
    }
    if (i == argument.size()) {
      line.append(backslashes * 2, L'\\');
      break;
    }
    // One backslash before a quote becomes 1 * 2 + 1 = 3: the first two read as one backslash and
    // the third escapes the quote. Before another character the run stays as it is.
    if (argument[i] == L'"') line.append(backslashes * 2 + 1, L'\\');
    else line.append(backslashes, L'\\');
    line += argument[i];
  }
  line += L'"';
}

// The program in double quotes, then each argument quoted as needed.
std::wstring command_line(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  // Plain quotes are enough here because a Windows file name cannot contain a double quote.
  std::wstring line = L"\"" + program.native() + L"\"";
  for (const std::string& a : arguments) {
    line += L' ';
    append_quoted(line, path_from_utf8(a).native());
  }
  return line;
}

// The launcher's environment with the given "NAME=value" entries replacing or joining its own, as the
// sorted block of wide strings that CreateProcessW takes. Names compare without case on Windows.
std::wstring environment_with(const std::vector<std::string>& extra) {
  // The comparer does two jobs: it makes PATH and Path the same key, and it keeps the entries in
  // the order wanted for the block.
  std::map<std::wstring, std::wstring, bool (*)(const std::wstring&, const std::wstring&)> entries(
      [](const std::wstring& a, const std::wstring& b) { return _wcsicmp(a.c_str(), b.c_str()) < 0; });
  if (wchar_t* block = GetEnvironmentStringsW()) {
    // The block holds null-terminated strings back to back and ends with an empty one, so each
    // step is the length plus one.
    for (const wchar_t* e = block; *e; e += wcslen(e) + 1) {
      std::wstring entry = e;
      // Entries such as "=C:=C:\..." keep their leading '=' as part of the name.
      std::size_t equals = entry.find(L'=', 1);
      if (equals != std::wstring::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
    }
    FreeEnvironmentStringsW(block);
  }
  // These come second so that they overwrite the launcher's values. A replaced name keeps the
  // launcher's spelling, and an entry without '=' is dropped.
  for (const std::string& x : extra) {
    std::wstring entry = path_from_utf8(x).native();
    std::size_t equals = entry.find(L'=');
    if (equals != std::wstring::npos) entries[entry.substr(0, equals)] = entry.substr(equals + 1);
  }
  std::wstring block;
  for (const auto& [name, value] : entries) {
    block += name + L"=" + value;
    block += L'\0';
  }
  // A further null after the last entry's own ends the block.
  block += L'\0';
  return block;
}

// Process handles by process id, so that wait_for_process can wait on the handle CreateProcessW gave.
std::mutex handles_mutex;
// An open handle also keeps Windows from giving the pid to a new process, so a stored key cannot
// come to mean another program.
std::map<int, HANDLE> process_handles;

// Creates the process; `inherit` lists the only handles the child gets (none when empty).
bool create(const std::filesystem::path& program, const std::vector<std::string>& arguments, DWORD flags,
            const std::wstring* environment, const std::filesystem::path& folder, HANDLE output,
            PROCESS_INFORMATION& process, DWORD& error) {
  STARTUPINFOEXW startup = {};
  startup.StartupInfo.cb = sizeof startup;
  // The attribute list keeps a pointer to this array, not a copy, so it must live until the list
  // is deleted. The same goes for the attributes buffer, which holds the list itself; both are
  // therefore declared outside the block below.
  HANDLE inherit[2] = {};
  DWORD inherit_count = 0;
  HANDLE null_input = INVALID_HANDLE_VALUE;
  std::vector<char> attributes;
  if (output != INVALID_HANDLE_VALUE) {
    // A handle in the inherit list must itself be inheritable, or the process creation fails.
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    null_input = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING,
                             0, nullptr);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = null_input;
    startup.StartupInfo.hStdOutput = output;
    startup.StartupInfo.hStdError = output;
    inherit[inherit_count++] = output;
    if (null_input != INVALID_HANDLE_VALUE) inherit[inherit_count++] = null_input;
    SIZE_T size = 0;
    // This first call is expected to fail: it only reports how many bytes the list needs.
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    attributes.resize(size);
    startup.lpAttributeList = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(attributes.data());
    if (!InitializeProcThreadAttributeList(startup.lpAttributeList, 1, 0, &size) ||
        !UpdateProcThreadAttribute(startup.lpAttributeList, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherit,
                                   inherit_count * sizeof(HANDLE), nullptr, nullptr)) {
      error = GetLastError();
      if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
      return false;
    }
    flags |= EXTENDED_STARTUPINFO_PRESENT;
  }
  // CreateProcessW may write into the command line, so it gets a local, modifiable string.
  std::wstring line = command_line(program, arguments);
  // Without this flag the block would be read as ANSI text.
  if (environment) flags |= CREATE_UNICODE_ENVIRONMENT;
  // Inheritance is switched on only together with the handle list; otherwise the child would get
  // the launcher's other inheritable handles too.
  BOOL ok = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, inherit_count > 0, flags,
                           environment ? const_cast<wchar_t*>(environment->c_str()) : nullptr,
                           folder.empty() ? nullptr : folder.c_str(), &startup.StartupInfo, &process);
  // The error is read before the clean-up below, whose calls could overwrite it.
  error = ok ? ERROR_SUCCESS : GetLastError();
  if (startup.lpAttributeList) DeleteProcThreadAttributeList(startup.lpAttributeList);
  if (null_input != INVALID_HANDLE_VALUE) CloseHandle(null_input);
  return ok != 0;
}

}  // namespace

bool start_process(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                   const ProcessOptions& options, int& pid, int& error) {
  HANDLE output = INVALID_HANDLE_VALUE;
  if (!options.output_file.empty()) {
    SECURITY_ATTRIBUTES inheritable = {sizeof inheritable, nullptr, TRUE};
    // If this fails, output stays INVALID_HANDLE_VALUE, which create takes as no redirection, and
    // the program still starts.
    output = CreateFileW(options.output_file.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  }
  // The folder changes before the program is found: a relative name must hold from where we are.
  std::error_code ec;
  std::filesystem::path resolved = options.working_folder.empty() ? program : std::filesystem::absolute(program, ec);
  if (ec) resolved = program;
  const std::wstring environment = environment_with(options.environment);
  PROCESS_INFORMATION process = {};
  DWORD failure = 0;
  // No console window: the game's output goes to the file, and a console would flash up for it.
  bool ok = create(resolved, arguments, CREATE_NO_WINDOW, &environment, options.working_folder, output, process,
                   failure);
  // The child holds its own inherited copy by now, so ours is closed whether or not the start
  // worked.
  if (output != INVALID_HANDLE_VALUE) CloseHandle(output);
  if (!ok) {
    error = int(failure);
    return false;
  }
  // The thread handle has no further use, but the process handle stays open in the map for the
  // wait.
  CloseHandle(process.hThread);
  pid = int(process.dwProcessId);
  std::lock_guard<std::mutex> lock(handles_mutex);
  process_handles[pid] = process.hProcess;
  return true;
}

std::filesystem::path find_on_path(const char* name) {
  std::wstring wide = path_from_utf8(name).native();
  // The extension is added only to a name that has none. This call returns the size with the
  // terminating null, the second one the length without it, so the later resize cuts the null off.
  DWORD size = SearchPathW(nullptr, wide.c_str(), L".exe", 0, nullptr, nullptr);
  if (size == 0) return {};
  std::wstring found(size, L'\0');
  size = SearchPathW(nullptr, wide.c_str(), L".exe", size, found.data(), nullptr);
  found.resize(size);
  return std::filesystem::path(found);
}

ProcessEnd wait_for_process_end(int pid) { return wait_for_process_end(pid, {}); }

// The handle is held until after `before_release`: while it is open, the id names no other process.
bool end_process(int pid) {
  HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid));
  if (!process) return false;
  const bool ended = TerminateProcess(process, 1) != 0;
  CloseHandle(process);
  return ended;
}

// Windows programs end by exit codes alone: the signal is never set.
ProcessEnd wait_for_process_end(int pid, const std::function<void()>& before_release) {
  HANDLE process = nullptr;
  {
    std::lock_guard<std::mutex> lock(handles_mutex);
    auto it = process_handles.find(pid);
    if (it != process_handles.end()) {
      process = it->second;
      process_handles.erase(it);
    }
  }
  if (!process) {
    if (before_release) before_release();
    return {};
  }
  DWORD code = 0;
  bool ok = WaitForSingleObject(process, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process, &code);
  if (before_release) before_release();
  CloseHandle(process);
  return {ok ? int(code) : -1, 0};
}

int wait_for_process(int pid) { return wait_for_process_end(pid).exit_code; }

int run_and_wait(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  PROCESS_INFORMATION process = {};
  DWORD error = 0;
  // The null environment and empty folder let the child take over the launcher's own.
  if (!create(program, arguments, CREATE_NO_WINDOW, nullptr, {}, INVALID_HANDLE_VALUE, process, error)) return -1;
  CloseHandle(process.hThread);
  DWORD code = 0;
  bool ok = WaitForSingleObject(process.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  return ok ? int(code) : -1;
}

bool start_detached(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::error_code ec;
  // Being absolute also gives a bare program name a parent folder to start in.
  std::filesystem::path resolved = std::filesystem::absolute(program, ec);
  if (ec) resolved = program;
  PROCESS_INFORMATION process = {};
  DWORD error = 0;
  if (!create(resolved, arguments, 0, nullptr, resolved.parent_path(), INVALID_HANDLE_VALUE, process, error))
    return false;
  // Closing the handles does not end the process, and Windows needs no parent to reap it, so no
  // intermediate process is used here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return true;
}

namespace {

// The full path of a process's program, empty when the system does not let us see it.
std::wstring program_of_process(DWORD pid) {
  // The limited right is enough to ask for the name and is granted for more processes than the
  // full query right.
  HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid);
  if (!process) return {};
  std::wstring name(32768, L'\0');
  // Goes in as the buffer's capacity and comes back as the length without the null.
  DWORD size = DWORD(name.size());
  if (!QueryFullProcessImageNameW(process, 0, name.data(), &size)) size = 0;
  CloseHandle(process);
  name.resize(size);
  return name;
}

bool same_ignoring_case(std::wstring_view a, std::wstring_view b) {
  // Ordinal comparison ignores case without the user's language rules, as file names need.
  return a.size() == b.size() &&
         CompareStringOrdinal(a.data(), int(a.size()), b.data(), int(b.size()), TRUE) == CSTR_EQUAL;
}

// The path with backslashes only and no trailing one, as the system names programs.
std::wstring windows_form(const std::filesystem::path& path) {
  std::wstring text = path.native();
  std::replace(text.begin(), text.end(), L'/', L'\\');
  while (text.size() > 1 && text.back() == L'\\') text.pop_back();
  return text;
}

}  // namespace

// File names compare without case on Windows, so the folder is a prefix ignoring case.
std::vector<std::filesystem::path> programs_running_in(const std::filesystem::path& folder,
                                                       const std::filesystem::path& also) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const std::wstring inside = windows_form(fs::weakly_canonical(fs::absolute(folder, ec), ec));
  const std::wstring other = also.empty() ? std::wstring() : windows_form(fs::weakly_canonical(fs::absolute(also, ec), ec));
  std::wstring own(32768, L'\0');
  own.resize(GetModuleFileNameW(nullptr, own.data(), DWORD(own.size())));
  std::vector<fs::path> found;
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return found;
  PROCESSENTRY32W entry = {};
  // Process32FirstW fails unless the size is set beforehand.
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
    if (entry.th32ProcessID == GetCurrentProcessId()) continue;
    const std::wstring program = program_of_process(entry.th32ProcessID);
    // Other running copies of the launcher are left out too, as their path equals our own.
    if (program.empty() || same_ignoring_case(program, own)) continue;
    fs::path relative;
    // The backslash must follow the prefix directly: for C:\Games, 8 characters long,
    // C:\GamesOld\a.exe has an O at index 8 and is refused, while C:\Games\bin\a.exe gives
    // bin\a.exe.
    if (!inside.empty() && program.size() > inside.size() + 1 && program[inside.size()] == L'\\' &&
        same_ignoring_case(std::wstring_view(program).substr(0, inside.size()), inside))
      relative = fs::path(program.substr(inside.size() + 1));
    else if (!other.empty() && same_ignoring_case(program, other))
      relative = also;
    else
      continue;
    // Several processes of one program yield a single entry.
    if (std::find(found.begin(), found.end(), relative) == found.end()) found.push_back(relative);
  }
  CloseHandle(snapshot);
  return found;
}
