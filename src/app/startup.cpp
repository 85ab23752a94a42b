/*
 * Moves a lone launcher into a folder of its own, hands out the message about that move once, and
 * deletes programs and libraries that bin/ now holds. A note file links the first two: the old
 * process writes it into the new folder, and the moved launcher deletes it when it builds the
 * message.
 */
#include "app/startup.h"

#include "platform/files.h"
#include "platform/names.h"
#include "platform/processes.h"
#include "platform/text.h"

namespace fs = std::filesystem;

bool move_into_own_folder(const fs::path& launcher_folder) {
  if (launcher_folder.filename() == "Korvo Recomp") return false;
  for (std::string_view name : {std::string_view("settings.ini"), std::string_view("games"), std::string_view("game"),
                                game_program_name}) {
    FileKind kind = file_kind(launcher_folder / name);
    if (kind != FileKind::None && kind != FileKind::NotFound) return false;
  }
  const fs::path target = launcher_folder / "Korvo Recomp";
  create_folders(target);
  const fs::path moved = target / launcher_program_name;
  // Only a free name is moved onto. Otherwise what is already there stays and is started, and no
  // note is written.
  if (file_kind(moved) == FileKind::NotFound) {
    if (!move_file_replacing(exe_path(), moved)) return false;
    write_file_replacing(target / move_note_name, path_to_utf8(launcher_folder));
  }
  return start_detached(moved, {});
}

std::string take_move_note(const fs::path& launcher_folder) {
  const fs::path note = launcher_folder / move_note_name;
  if (!exists_as_file(note)) return {};
  remove_file(note);
  // Short enough for the status line with a usual path; the folder it left is the new one's parent.
  return "The launcher moved into " + path_to_utf8(launcher_folder) +
         ", a folder of its own, to keep its files together.";
}

void clean_up_flat_layout(const fs::path& launcher_folder) {
  const fs::path bin = launcher_folder / "bin";
  // Until bin/ has the program, the files beside the launcher may be the only copies, so none is
  // removed.
  if (!exists_as_file(bin / game_program_name)) return;
  std::error_code ec;
  // A missing or unreadable bin/ sets ec, which ends the loop without an exception.
  for (fs::directory_iterator it(bin, ec), end; !ec && it != end; it.increment(ec)) {
    const fs::path name = it->path().filename();
    const std::string extension = name.extension().string();
    // On a platform whose programs have no suffix, the game's program is the one program to look for.
    const bool program = program_suffix.empty() ? name == game_program_name : extension == program_suffix;
    if (!program && extension != library_suffix) continue;
    if (exists_as_file(launcher_folder / name)) remove_file(launcher_folder / name);
  }
}
