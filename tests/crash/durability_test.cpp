// What a power cut needs from each rewrite, as the system calls show it: the new bytes written to the
// temporary, the temporary flushed, then renamed over the file, then the folder flushed. A kill keeps the
// page cache, so only the order of these calls shows a missing flush. Each writer runs under strace.
#include "iso9660/iso_fixtures.h"
#include "saves/save_fixtures.h"
#include "support/release_fixture.h"
#include "support/test_support.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <regex>
#include <sstream>
#include <vector>

namespace {

// One system call of the trace; `started` and `ended` are line numbers (a call another thread interrupts
// starts on one line and ends on a later one).
struct Call {
  std::string name, args;
  long long result = -1;
  std::size_t started = 0, ended = 0;
};

std::vector<Call> parse_trace(const std::string& log) {
  std::vector<Call> calls;
  std::map<std::string, std::pair<std::string, std::size_t>> unfinished;  // by thread id
  std::istringstream lines(log);
  std::string line;
  for (std::size_t number = 0; std::getline(lines, line); ++number) {
    const std::size_t space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string thread = line.substr(0, space);
    std::string text = line.substr(line.find_first_not_of(' ', space));
    std::size_t started = number;
    if (const std::size_t cut = text.find(" <unfinished ...>"); cut != std::string::npos) {
      unfinished[thread] = {text.substr(0, cut), number};
      continue;
    }
    if (text.starts_with("<... ")) {
      const std::size_t resumed = text.find(" resumed>");
      const auto first = unfinished.find(thread);
      if (resumed == std::string::npos || first == unfinished.end()) continue;
      text = first->second.first + text.substr(resumed + 9);
      started = first->second.second;
      unfinished.erase(first);
    }
    // "name(args) = result", the result padded after a resumed call.
    const std::size_t open = text.find('('), equals = text.rfind(" = ");
    if (open == std::string::npos || equals == std::string::npos || equals < open) continue;
    const std::size_t close = text.find_last_not_of(' ', equals);
    if (text[close] != ')') continue;
    Call call{text.substr(0, open), text.substr(open + 1, close - open - 1), 0, started, number};
    call.result = std::strtoll(text.c_str() + equals + 3, nullptr, 10);
    calls.push_back(std::move(call));
  }
  return calls;
}

// The paths strace -y shows for the descriptors among the arguments, in order.
std::vector<std::string> descriptor_paths(const Call& call) {
  static const std::regex annotated(R"((^|, )\d+<([^>]*)>)");
  std::vector<std::string> paths;
  const std::string head = call.args.substr(0, call.args.find('"'));  // never inside the written data
  for (auto it = std::sregex_iterator(head.begin(), head.end(), annotated); it != std::sregex_iterator(); ++it)
    paths.push_back((*it)[2]);
  return paths;
}

// The quoted strings among the arguments (the two names of a rename).
std::vector<std::string> quoted(const Call& call) {
  static const std::regex text(R"re("([^"]*)")re");
  std::vector<std::string> strings;
  for (auto it = std::sregex_iterator(call.args.begin(), call.args.end(), text); it != std::sregex_iterator(); ++it)
    strings.push_back((*it)[1]);
  return strings;
}

// The file a data-writing call wrote to, or "" for another call.
std::string written_path(const Call& call) {
  const std::vector<std::string> paths = descriptor_paths(call);
  if (call.result <= 0) return {};
  if (call.name == "write" || call.name == "pwrite64") return paths.empty() ? "" : paths[0];
  if (call.name == "copy_file_range") return paths.size() < 2 ? "" : paths[1];
  return {};
}

bool is_flush_of(const Call& call, const std::string& path) {
  const std::vector<std::string> paths = descriptor_paths(call);
  return (call.name == "fsync" || call.name == "fdatasync") && call.result == 0 && !paths.empty() && paths[0] == path;
}

// Checks the commit of `file` in the trace: its last rename into place came from a temporary that was
// written and then flushed before the rename, and the file's folder was flushed after it.
void expect_durable_commit(const std::vector<Call>& calls, const fs::path& file, const std::string& what) {
  const Call* rename = nullptr;
  std::string from;
  for (const Call& call : calls) {
    if (!call.name.starts_with("rename") || call.result != 0) continue;
    const std::vector<std::string> names = quoted(call);
    if (names.size() == 2 && names[1] == file.string()) {
      rename = &call;
      from = names[0];
    }
  }
  ASSERT_NE(rename, nullptr) << what << ": " << file << " was never renamed into place";
  const Call* last_write = nullptr;
  for (const Call& call : calls)
    if (call.ended < rename->started && written_path(call) == from) last_write = &call;
  std::error_code ec;
  if (fs::file_size(file, ec) > 0 || ec)
    ASSERT_NE(last_write, nullptr) << what << ": nothing was written to " << from << " before its rename";
  const std::size_t written = last_write ? last_write->ended : 0;
  bool flushed = false, folder_flushed = false;
  for (const Call& call : calls) {
    flushed |= is_flush_of(call, from) && call.started >= written && call.ended < rename->started;
    folder_flushed |= is_flush_of(call, file.parent_path().string()) && call.started > rename->ended;
  }
  EXPECT_TRUE(flushed) << what << ": " << from << " was not flushed between its last write and its rename";
  EXPECT_TRUE(folder_flushed) << what << ": the folder of " << file << " was not flushed after the rename";
}

// Runs `command` (environment settings allowed in front) under strace; the calls it made.
std::vector<Call> traced(const fs::path& log, const std::string& environment, const std::string& command) {
  // LeakSanitizer (in the sanitizer build) refuses to run under ptrace.
  const std::string line = "ASAN_OPTIONS=${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0 " + environment + " timeout 120 strace -f -y -qq -s 512 -o " + shell_quote(log.string()) +
                           " -e trace=write,pwrite64,copy_file_range,fsync,fdatasync,rename,renameat,renameat2,link,linkat " +
                           command + " >/dev/null 2>&1";
  const int status = run_shell(line);
  EXPECT_EQ(status, 0) << line;
  return parse_trace(read_text_file(log));
}

std::string tool(const char* name) { return shell_quote((build_dir() / "tests" / "crash" / name).string()); }

struct WriterCase {
  const char* what;
  // Lays out the root's old files; the environment and the command; the files it must commit.
  std::function<void(const fs::path& root, std::string& environment, std::string& command, std::vector<fs::path>& files)> set_up;
};

TEST(Durability, every_rewrite_is_written_flushed_renamed_and_its_folder_flushed_in_that_order) {
  if (run_shell("command -v strace >/dev/null") != 0) GTEST_FAIL() << "strace is missing (scripts/install-deps.sh)";
  const WriterCase cases[] = {
      {"settings", [](const fs::path& root, std::string&, std::string& command, std::vector<fs::path>& files) {
         write_text_file(root / "settings.ini", "[game]\nlanguage = en\n");
         command = tool("durability_writer") + " settings " + shell_quote((root / "settings.ini").string());
         files = {root / "settings.ini"};
       }},
      {"save", [](const fs::path& root, std::string&, std::string& command, std::vector<fs::path>& files) {
         write_text_file(root / "save", fixtures::make_save(7));
         command = tool("durability_writer") + " save " + shell_quote((root / "save").string());
         files = {root / "save"};
       }},
      {"shortcuts.vdf", [](const fs::path& root, std::string&, std::string& command, std::vector<fs::path>& files) {
         const fs::path vdf = root / "userdata" / "1" / "config" / "shortcuts.vdf";
         write_text_file(vdf, std::string("\0shortcuts\0\b\b", 13));
         command = tool("durability_writer") + " shortcuts " + shell_quote(vdf.string()) + " " +
                   shell_quote((root / "backups").string());
         files = {vdf};
       }},
      {"install", [](const fs::path& root, std::string& environment, std::string& command, std::vector<fs::path>& files) {
         const fs::path tree = root / "tree";
         write_supported_disc(tree);
         write_text_file(tree / "DATA" / "PART.BIN", random_bytes(3 << 20));
         ASSERT_TRUE(make_iso(tree, root / "disc.iso"));
         const fs::path game_root = root / "root";
         fs::create_directories(game_root);
         for (const auto& entry : fs::recursive_directory_iterator(tree))
           if (entry.is_regular_file()) files.push_back(game_root / "game" / entry.path().lexically_relative(tree));
         files.push_back(game_root / "settings.ini");
         environment = "BRNX_ROOT=" + shell_quote(game_root.string());
         command = shell_quote(launcher_program().string()) + " --install " + shell_quote((root / "disc.iso").string());
       }},
      {"update", [](const fs::path& root, std::string& environment, std::string& command, std::vector<fs::path>& files) {
         NginxServer& server = NginxServer::shared();
         const fs::path release = root / "release", game_root = root / "root";
         write_text_file(release / "bin" / "part.bin", random_bytes(2 << 20, 3));
         write_text_file(release / "data" / "notes.txt", "version two\n");
         write_text_file(game_root / "data" / "notes.txt", "version one\n");
         publish_folder(server, release, "v2.0");
         files = {game_root / "bin" / "part.bin", game_root / "data" / "notes.txt", game_root / "bin" / "release.txt"};
         environment = "BRNX_ROOT=" + shell_quote(game_root.string()) + " KORVO_UPDATE_SERVER=" + server.http_base();
         command = shell_quote(launcher_program().string()) + " --update-now";
       }},
  };
  TempFolder temp;
  const fs::path base = fs::canonical(temp.path());  // strace names descriptors by their real paths
  for (const WriterCase& c : cases) {
    const fs::path root = base / c.what;
    fs::create_directories(root);
    std::string environment, command;
    std::vector<fs::path> files;
    c.set_up(root, environment, command, files);
    const std::vector<Call> calls = traced(base / (std::string(c.what) + ".trace"), environment, command);
    for (const fs::path& file : files) expect_durable_commit(calls, file, c.what);
  }
}

// A backup is a new name, linked rather than renamed: its temporary written and flushed before the link,
// and the folder flushed after it, before the save it keeps can be rewritten. The temporary is written
// where it stands: a temporary of a temporary is a name that a kill leaves behind and nothing clears.
TEST(Durability, a_backup_is_written_flushed_linked_and_its_folder_flushed_through_one_temporary) {
  if (run_shell("command -v strace >/dev/null") != 0) GTEST_FAIL() << "strace is missing (scripts/install-deps.sh)";
  TempFolder temp;
  const fs::path base = fs::canonical(temp.path()), backups = base / "backups";
  write_text_file(base / "save", fixtures::make_save(7));
  const std::vector<Call> calls = traced(base / "backup.trace", "",
                                         tool("durability_writer") + " backup " + shell_quote((base / "save").string()) +
                                             " " + shell_quote(backups.string()));
  const Call* link = nullptr;
  std::string from;
  for (const Call& call : calls) {
    for (const std::string& path : descriptor_paths(call))
      EXPECT_FALSE(path.ends_with(".tmp.tmp")) << call.name << " on " << path;
    if (call.name.starts_with("link") && call.result == 0 && quoted(call).size() == 2) {
      link = &call;
      from = quoted(call)[0];
    }
  }
  ASSERT_NE(link, nullptr) << "the backup was never linked into place";
  EXPECT_TRUE(from.ends_with(".tmp")) << from;
  bool written = false, flushed = false, folder_flushed = false;
  for (const Call& call : calls) {
    written |= written_path(call) == from && call.ended < link->started;
    flushed |= written && is_flush_of(call, from) && call.ended < link->started;
    folder_flushed |= is_flush_of(call, backups.string()) && call.started > link->ended;
  }
  EXPECT_TRUE(written) << "nothing was written to " << from;
  EXPECT_TRUE(flushed) << from << " was not flushed between its writes and the link";
  EXPECT_TRUE(folder_flushed) << "the backups folder was not flushed after the link";
}

}  // namespace
