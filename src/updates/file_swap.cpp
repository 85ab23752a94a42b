/*
 * Moves a staged release from ".update" over the installed files, keeping what it replaces so that
 * the update can be undone. swap_in_staged_files drops any earlier kept set, stores the old files
 * and their record, then swaps file by file; restore_kept_set checks that set, moves the copies
 * back, removes the added files and records the earlier release. The record is written after the
 * copies and deleted before them, so its presence marks a complete set. swap_one hands the reason
 * for a failure to swap_failure_cause through errno, so nothing may disturb errno between them.
 * Recording the new release is left to the caller of swap_in_staged_files, and kept_set_problem
 * refuses the set until that is done.
 */
#include "updates/file_swap.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/text.h"

#include <cerrno>
#include <charconv>
#include <system_error>

namespace {

constexpr const char* record_name = "kept.txt";
// read_kept_set compares the first line with this exactly, so changing the text makes records
// already on disk unreadable.
constexpr const char* record_signature = "korvo-kept-set 1";

fs::path kept_root(const fs::path& install_folder) { return install_folder / kept_set_folder_name; }
fs::path kept_path(const fs::path& install_folder, const std::string& path) {
  // The "files" level keeps a package path from colliding with the record beside it.
  return kept_root(install_folder) / "files" / path_from_utf8(path);
}

// The path comes last on its line so that it may contain spaces: "replaced 2048 1700 data/my
// file.bin" is read back as two words, and the remainder is the path.
std::string record_text(const KeptSet& set) {
  std::string text = std::string(record_signature) + "\n";
  text += "before " + set.before.tag + " " + set.before.checksum + "\n";
  text += "after " + set.after.tag + " " + set.after.checksum + "\n";
  for (const KeptFile& file : set.replaced)
    text += "replaced " + std::to_string(file.size) + " " + std::to_string(file.modified) + " " + file.path + "\n";
  for (const std::string& path : set.added) text += "added " + path + "\n";
  return text;
}

// Splits off the first space-separated word of `rest`.
std::string_view next_word(std::string_view& rest) {
  // Without a space the whole text is the word and `rest` becomes empty. The returned view points
  // into the caller's text and lives no longer than it.
  const std::size_t space = rest.find(' ');
  std::string_view word = rest.substr(0, space);
  rest.remove_prefix(space == std::string_view::npos ? rest.size() : space + 1);
  return word;
}

bool parse_release(std::string_view rest, InstalledRelease& release) {
  release.tag = std::string(next_word(rest));
  // Everything after the first space must pass as the checksum, so a tag cannot contain a space.
  release.checksum = std::string(rest);
  return !release.tag.empty() && is_sha256_text(release.checksum);
}

template <typename Number>
bool parse_number(std::string_view word, Number& value) {
  const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
  // Requiring the parse to reach the end of the word rejects "12x"; a number too large for the
  // type is reported as an error.
  return error == std::errc() && end == word.data() + word.size() && !word.empty();
}

// Moves `from` over `target`. Only the launcher, which Windows does not let a file replace while it runs,
// is moved aside to ".old" first, and put back if the move fails.
bool swap_one(const fs::path& from, const fs::path& target, bool& launcher_replaced) {
  const fs::path old = with_suffix(target, ".old");
  const bool launcher = target.filename() == std::string(launcher_program_name);
  create_folders(target.parent_path());
  // Clears the ".old" of an earlier swap. A successful launcher swap leaves its own behind, to be
  // removed the next time that target is swapped.
  remove_file(old);
  // No folder flush between the two moves: the move below flushes the same folder for both.
  const bool moved_aside = launcher && move_file_replacing(target, old, false);
  if (!move_file_replacing(from, target)) {
    // Saved because moving the launcher back may change errno, and the callers build their message
    // from the first failure.
    const int error = errno;
    if (moved_aside) move_file_replacing(old, target);
    errno = error;
    return false;
  }
  // Set but not reset anywhere here, so the caller must start it as false; it stays true even if a
  // later file fails.
  if (launcher) launcher_replaced = true;
  return true;
}

// Why a file could not be swapped, as errno says after the retries: the game's doing only when a program
// of the folder now runs; otherwise another program (an antivirus, a backup) or the system has the reason.
std::string swap_failure_cause(const fs::path& install_folder, const fs::path& game_program, int error) {
  return programs_running_in(install_folder, game_program).empty() ? file_error_text(error) : "is the game running?";
}

void remove_kept_set(const fs::path& install_folder) {
  // The record first: a set left part-removed by a crash is then no set at all.
  remove_file(kept_root(install_folder) / record_name);
  // Errors are ignored: with the record gone, leftover copies no longer count as a set.
  std::error_code ec;
  fs::remove_all(kept_root(install_folder), ec);
}

// Keeps the files the swap of `entries` replaces, and records the set; "" or the message.
std::string keep_replaced_files(const fs::path& install_folder, const std::vector<PackageEntry>& entries,
                                KeptSet& set) {
  for (const PackageEntry& entry : entries) {
    const fs::path target = install_folder / path_from_utf8(entry.path);
    const FileKind kind = file_kind(target);
    if (kind == FileKind::NotFound) {
      // Files the update brings in have nothing to keep; going back deletes them.
      set.added.push_back(entry.path);
      continue;
    }
    if (kind != FileKind::Regular) continue;  // the swap itself refuses it
    const fs::path kept = kept_path(install_folder, entry.path);
    // Relies on the folder having been cleared beforehand, as swap_in_staged_files does, because a
    // copy already there is taken for a repeat and not recorded.
    if (file_kind(kept) != FileKind::NotFound) continue;  // a path the list names twice is kept once
    create_folders(kept.parent_path());
    KeptFile file{entry.path};
    // Size and time are read from the kept copy, not the installed file, because kept_set_problem
    // later compares that same copy.
    if (!link_or_copy_file(target, kept) || !file_size_and_time(kept, file.size, file.modified))
      return "cannot keep " + entry.path + " to go back to (is the disk full?)";
    set.replaced.push_back(std::move(file));
  }
  // Needed when the update only adds files, since no kept copy has then created the folder.
  create_folders(kept_root(install_folder));
  if (!write_file_replacing(kept_root(install_folder) / record_name, record_text(set)))
    return "cannot write the list of the files kept to go back to (is the disk full?)";
  return {};
}

}  // namespace

// Fills `set` line by line and accepts the record as a whole or not at all. On false, `set` may
// hold part of what was read, so use it only when the result is true.
bool read_kept_set(const fs::path& install_folder, KeptSet& set) {
  set = {};
  std::string text;
  if (!read_whole_file(kept_root(install_folder) / record_name, text, kept_record_max)) return false;
  std::string_view rest(text);
  auto next_line = [&rest](std::string_view& line) {
    const std::size_t end = rest.find('\n');
    if (end == std::string_view::npos) return false;  // a cut record ends without its newline
    line = rest.substr(0, end);
    rest.remove_prefix(end + 1);
    return true;
  };
  std::string_view line;
  if (!next_line(line) || line != record_signature) return false;
  bool have_before = false, have_after = false;
  while (next_line(line)) {
    const std::string_view kind = next_word(line);
    if (kind == "before") {
      have_before = parse_release(line, set.before);
    } else if (kind == "after") {
      have_after = parse_release(line, set.after);
    } else if (kind == "replaced") {
      KeptFile file;
      if (!parse_number(next_word(line), file.size) || !parse_number(next_word(line), file.modified)) return false;
      file.path = std::string(line);
      // Paths are checked before use because going back joins them to the install folder and
      // replaces or deletes what is there.
      if (!is_safe_package_path(file.path)) return false;
      set.replaced.push_back(std::move(file));
    } else if (kind == "added") {
      if (!is_safe_package_path(line)) return false;
      set.added.emplace_back(line);
    } else {
      return false;
    }
  }
  // Text left over means the last line lacks its newline, so the record was cut short. Both
  // releases are required: `after` tells whether the set still applies, and `before` is what gets
  // recorded on going back.
  if (!rest.empty() || !have_before || !have_after) {
    set = {};
    return false;
  }
  return true;
}

std::string kept_set_problem(const fs::path& install_folder, const KeptSet& set) {
  const InstalledRelease installed = read_installed_release(install_folder);
  // If v2 replaced v1 and v3 was installed since by other means, v1's files would be mixed with
  // v3's, so the set is refused.
  if (installed.checksum != set.after.checksum)
    return "the game's files are no longer those of " + set.after.tag + ", the update it was kept from";
  for (const KeptFile& file : set.replaced) {
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    if (!file_size_and_time(kept_path(install_folder, file.path), size, modified))
      return "the kept copy of " + file.path + " is missing";
    // Comparing size and time finds a changed copy without reading its contents.
    if (size != file.size || modified != file.modified) return "the kept copy of " + file.path + " was changed";
  }
  return {};
}

// Adds up the recorded sizes without touching the disk; added files take no space in the set.
std::uint64_t kept_set_bytes(const KeptSet& set) {
  std::uint64_t total = 0;
  for (const KeptFile& file : set.replaced) total += file.size;
  return total;
}

std::string swap_in_staged_files(const fs::path& install_folder, const std::vector<PackageEntry>& entries,
                                 const InstalledRelease& before, const InstalledRelease& after,
                                 const fs::path& game_program, bool& launcher_replaced) {
  remove_kept_set(install_folder);
  // Nothing is kept when the earlier release is unknown or when the same one is installed again,
  // since there would be no other release to go back to.
  if (!before.checksum.empty() && before.checksum != after.checksum) {
    KeptSet set{before, after};
    std::string message = keep_replaced_files(install_folder, entries, set);
    if (!message.empty()) {
      // No installed file has been replaced yet at this point, so giving up here leaves the game
      // as it was.
      remove_kept_set(install_folder);
      return message;
    }
  }
  const fs::path staging = install_folder / ".update";
  // Files go in list order and the first failure ends the loop; those already moved stay in place,
  // and so does the kept set.
  for (const PackageEntry& entry : entries) {
    const fs::path relative = path_from_utf8(entry.path);
    if (!swap_one(staging / relative, install_folder / relative, launcher_replaced))
      return "cannot replace " + entry.path + " (" + swap_failure_cause(install_folder, game_program, errno) + ")";
  }
  return {};
}

std::string restore_kept_set(const fs::path& install_folder, const fs::path& game_program, bool& launcher_replaced) {
  KeptSet set;
  if (!read_kept_set(install_folder, set)) return "no files were kept from an update";
  // Checked in full before the first move, so a refusal leaves the installed files untouched.
  const std::string problem = kept_set_problem(install_folder, set);
  if (!problem.empty()) return "cannot go back to " + set.before.tag + ": " + problem;
  // The copies are moved back, not duplicated, so the set is used up as the loop runs.
  for (const KeptFile& file : set.replaced)
    if (!swap_one(kept_path(install_folder, file.path), install_folder / path_from_utf8(file.path), launcher_replaced))
      return "cannot put back " + file.path + " (" + swap_failure_cause(install_folder, game_program, errno) + ")";
  for (const std::string& path : set.added) {
    const fs::path target = install_folder / path_from_utf8(path);
    // Cleared so that an older error is not reported, and saved below before file_kind can change
    // it. Success is judged by the path being gone, so a file already missing counts as removed.
    errno = 0;
    remove_file(target);
    const int error = errno;
    if (file_kind(target) != FileKind::NotFound)
      return "cannot remove " + path + " (" + swap_failure_cause(install_folder, game_program, error) + ")";
  }
  // Written once the files are back, and before the kept set is dropped, so the earlier release is
  // not recorded while files of the newer one remain.
  if (!write_installed_release(install_folder, set.before))
    return "cannot record " + set.before.tag + " as installed (is the disk full?)";
  remove_kept_set(install_folder);
  return {};
}
