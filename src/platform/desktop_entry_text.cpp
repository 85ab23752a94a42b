/*
 * Builds the text of a freedesktop menu entry and reads the launcher's path back out of it. The
 * path goes in twice: quoted for Exec, and only backslash-escaped on the entry's own last line.
 * The reader uses that last line, so it never has to undo the Exec quoting.
 */
#include "platform/desktop_entry_text.h"

#include "platform/text.h"

namespace fs = std::filesystem;

namespace {

constexpr const char* launcher_key = "X-Korvo-Launcher=";

// A string value of the entry: backslash escapes a backslash.
std::string entry_string(const std::string& value) {
  std::string out;
  for (char c : value) {
    if (c == '\\') out += "\\\\";
    else out += c;
  }
  return out;
}

// The Exec key's program: quoted as its rules say (", `, $ and \ escaped inside the quotes; % doubled
// for the field codes), then escaped once more as any string value.
std::string exec_program(const std::string& path) {
  // For /a$b the loop gives "/a\$b" inside the quotes, and entry_string then doubles the backslash
  // to "/a\\$b". A % becomes %%.
  std::string quoted = "\"";
  for (char c : path) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    if (c == '%') quoted += '%';
    quoted += c;
  }
  quoted += '"';
  return entry_string(quoted);
}

}  // namespace

bool desktop_entry_text(const fs::path& launcher, const fs::path& icon, std::string& text) {
  const std::string program = path_to_utf8(launcher), picture = path_to_utf8(icon);
  for (const std::string* path : {&program, &picture})
    if (path->find_first_of("\r\n") != std::string::npos) return false;
  text = "[Desktop Entry]\n"
         "Type=Application\n"
         "Name=Korvo Recomp Launcher\n"
         "Comment=Install, update and start the PC port of Brennix\n"
         "Exec=" + exec_program(program) + "\n"
         "Icon=" + entry_string(picture) + "\n"
         "Terminal=false\n"
         "Categories=Game;\n" +
         launcher_key + entry_string(program) + "\n";
  return true;
}

fs::path desktop_entry_launcher(const std::string& text) {
  // The leading line break makes the key match only at the start of a line, which works because
  // the group header always comes first.
  const std::string key = std::string("\n") + launcher_key;
  const std::size_t at = text.find(key);
  if (at == std::string::npos) return {};
  const std::size_t start = at + key.size();
  const std::size_t end = text.find('\n', start);
  const std::string value = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
  std::string path;
  // Undoes entry_string: each pair of backslashes becomes one, and a lone backslash is kept as it
  // is.
  for (std::size_t i = 0; i < value.size(); ++i) {
    if (value[i] == '\\' && i + 1 < value.size() && value[i + 1] == '\\') ++i;
    path += value[i];
  }
  return path_from_utf8(path);
}
