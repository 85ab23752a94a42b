/*
 * Parses Markdown in two stages. parse_markdown cuts the text into lines and lets the start of
 * each line decide its block, trying the forms in a fixed order; the text of a paragraph, item or
 * quote gathers in `pending` until something closes the block. Closing hands that text to
 * InlineReader, which splits it into styled runs and calls itself for what stands inside emphasis
 * and links. The helpers pass views into the caller's text, which must live until the call
 * returns; the blocks and runs handed back own their strings.
 */
#include "ui/markdown.h"

#include <cctype>

namespace {

bool is_space(char c) { return c == ' ' || c == '\t'; }
bool is_word(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && (is_space(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (is_space(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// A tab counts as four wherever it stands, so "\t- x" has an indent of 4 and makes a list item of
// depth 2.
std::size_t indent_of(std::string_view line) {
  std::size_t width = 0;
  for (char c : line) {
    if (c == ' ') ++width;
    else if (c == '\t') width += 4;
    else break;
  }
  return width;
}

std::string_view without_indent(std::string_view line) {
  while (!line.empty() && is_space(line.front())) line.remove_prefix(1);
  return line;
}

// "```" or "~~~" (three or more), optionally followed by a language name.
bool is_fence(std::string_view line, std::string_view& fence) {
  line = without_indent(line);
  if (line.size() < 3 || (line[0] != '`' && line[0] != '~')) return false;
  std::size_t n = 0;
  while (n < line.size() && line[n] == line[0]) ++n;
  if (n < 3) return false;
  // `fence` is the run of marks alone, without indent or language name; parse_markdown compares
  // the closing line with it.
  fence = line.substr(0, n);
  return true;
}

// Spaces between the marks are allowed, so "- - -" is a rule. It also looks like a bullet, which
// is why parse_markdown asks this before list_marker.
bool is_rule(std::string_view line) {
  line = trim(line);
  if (line.size() < 3 || (line[0] != '-' && line[0] != '*' && line[0] != '_')) return false;
  int count = 0;
  for (char c : line) {
    if (c == line[0]) ++count;
    else if (!is_space(c)) return false;
  }
  return count >= 3;
}

int heading_level(std::string_view line, std::string_view& title) {
  line = without_indent(line);
  int level = 0;
  while (level < int(line.size()) && line[level] == '#') ++level;
  // Seven or more marks make no heading, and neither does "#tag", which has no space after the
  // mark; both stay ordinary text.
  if (level == 0 || level > 6) return 0;
  if (level < int(line.size()) && !is_space(line[level])) return 0;
  title = trim(line.substr(level));
  while (!title.empty() && title.back() == '#') title.remove_suffix(1);  // "## Title ##"
  title = trim(title);
  return level;
}

// "- ", "* ", "+ ", "12. " or "12) " after the indent; the marker and the text after it.
bool list_marker(std::string_view line, std::string& marker, std::string_view& rest) {
  line = without_indent(line);
  if (line.size() >= 2 && (line[0] == '-' || line[0] == '*' || line[0] == '+') && is_space(line[1])) {
    marker = "-";
    rest = trim(line.substr(2));
    return true;
  }
  std::size_t digits = 0;
  while (digits < line.size() && digits < 9 && std::isdigit(static_cast<unsigned char>(line[digits]))) ++digits;
  // A mark and a space must follow the digits. For "12) x" digits is 2, line[2] is the mark and
  // line[3] the space, which gives the marker "12." and the text "x". With ten digits the count
  // stops at 9, finds a digit where the mark should be, and the line is no list item.
  if (digits == 0 || digits + 1 >= line.size() || (line[digits] != '.' && line[digits] != ')') ||
      !is_space(line[digits + 1]))
    return false;
  marker = std::string(line.substr(0, digits)) + ".";
  rest = trim(line.substr(digits + 2));
  return true;
}

// Inline parsing: one pass with a style that the delimiters switch, runs merged when their style is equal.
class InlineReader {
 public:
  explicit InlineReader(std::string_view text) : text_(text) {}

  std::vector<MarkdownRun> read() {
    read_into(text_, {});
    return std::move(runs_);
  }

 private:
  // Merges with the last run when all the flags and the link are equal, so text that arrives in
  // pieces ends up as one run. The text of `style` is not used.
  void add(std::string_view s, const MarkdownRun& style) {
    if (s.empty()) return;
    if (!runs_.empty()) {
      MarkdownRun& last = runs_.back();
      if (last.strong == style.strong && last.emphasis == style.emphasis && last.code == style.code &&
          last.link == style.link) {
        last.text += s;
        return;
      }
    }
    MarkdownRun run = style;
    run.text = std::string(s);
    runs_.push_back(std::move(run));
  }

  // The closing delimiter `d` after `from` that can close (not after a space); npos when none.
  static std::size_t closing(std::string_view s, std::size_t from, std::string_view d) {
    for (std::size_t at = s.find(d, from); at != std::string_view::npos; at = s.find(d, at + 1)) {
      // Nothing between the delimiters is no emphasis: "****" stays as text.
      if (at == from) continue;
      if (is_space(s[at - 1])) continue;
      // An underscore inside a word does not close: in "_a_b_" the middle one is passed over, and
      // "a_b" becomes the emphasised text.
      if (d[0] == '_' && at + d.size() < s.size() && is_word(s[at + d.size()])) continue;
      return at;
    }
    return std::string_view::npos;
  }

  static bool bare_address_at(std::string_view s, std::size_t at) {
    // An address starts only at the beginning or after a character that is neither a letter, a
    // digit nor '/', so the tail of a longer word or path is not taken for one.
    if (at > 0 && (is_word(s[at - 1]) || s[at - 1] == '/')) return false;
    return s.substr(at).starts_with("https://") || s.substr(at).starts_with("http://");
  }

  // Appends the runs of `s` to runs_, all carrying at least `style`. Plain characters gather in
  // `plain`; each branch that adds a run of another style calls flush() first, or the runs would
  // come out of order.
  void read_into(std::string_view s, MarkdownRun style) {
    std::string plain;
    auto flush = [&] {
      add(plain, style);
      plain.clear();
    };
    for (std::size_t i = 0; i < s.size();) {
      const char c = s[i];
      // A backslash makes the punctuation after it plain text, so "\*" opens no emphasis. Before a
      // letter or digit the backslash itself is kept.
      if (c == '\\' && i + 1 < s.size() && std::ispunct(static_cast<unsigned char>(s[i + 1]))) {
        plain += s[i + 1];
        i += 2;
        continue;
      }
      if (c == '`') {
        std::size_t ticks = 0;
        while (i + ticks < s.size() && s[i + ticks] == '`') ++ticks;
        // The code ends at the next run with as many backticks as opened it, so "``a`b``" gives
        // the code "a`b". It goes straight to add(), so delimiters inside it mean nothing.
        const std::size_t end = s.find(std::string(ticks, '`'), i + ticks);
        if (end != std::string_view::npos) {
          flush();
          MarkdownRun code = style;
          code.code = true;
          add(trim(s.substr(i + ticks, end - i - ticks)), code);
          i = end + ticks;
          continue;
        }
        // Without a closing run, all the ticks become text at once; going on one by one would try
        // the rest of the same run as a shorter opening.
        plain.append(ticks, '`');
        i += ticks;
        continue;
      }
      if ((c == '*' || c == '_') && !style.code) {
        const bool doubled = i + 1 < s.size() && s[i + 1] == c;
        const std::string_view d = doubled ? s.substr(i, 2) : s.substr(i, 1);
        // The delimiter must touch the text after it. An underscore must also not follow a word
        // character, which keeps snake_case as it is; an asterisk may open in mid-word.
        const bool opens = i + d.size() < s.size() && !is_space(s[i + d.size()]) &&
                           (c == '*' || i == 0 || !is_word(s[i - 1]));
        const std::size_t end = opens ? closing(s, i + d.size(), d) : std::string_view::npos;
        if (end != std::string_view::npos) {
          flush();
          MarkdownRun inner = style;
          (doubled ? inner.strong : inner.emphasis) = true;
          // The inner text is read with the added style, so emphasis within strong text sets both
          // flags. Delimiters in there can only pair within this slice.
          read_into(s.substr(i + d.size(), end - i - d.size()), inner);
          i = end + d.size();
          continue;
        }
      }
      if (c == '!' && i + 1 < s.size() && s[i + 1] == '[') {  // a picture: its text and address as a link
        ++i;
        continue;
      }
      // Within a link's text style.link is set, so no link starts inside another.
      if (c == '[' && style.link.empty()) {
        const std::size_t close = s.find("](", i + 1);
        const std::size_t end = close == std::string_view::npos ? close : s.find(')', close + 2);
        // A '[' in the text means this bracket is not the one that belongs to the address. In "[a]
        // [b](c)" the first bracket finds the text "a] [b", is refused and stays as text; the
        // second then makes the link.
        if (end != std::string_view::npos && s.substr(i + 1, close - i - 1).find('[') == std::string_view::npos) {
          std::string_view address = trim(s.substr(close + 2, end - close - 2));
          if (const std::size_t title = address.find(' '); title != std::string_view::npos)
            address = address.substr(0, title);  // [text](address "title")
          flush();
          MarkdownRun link = style;
          link.link = std::string(address);
          read_into(s.substr(i + 1, close - i - 1), link);
          i = end + 1;
          continue;
        }
      }
      if (c == '<' && style.link.empty()) {
        const std::size_t end = s.find('>', i + 1);
        const std::string_view inside = end == std::string_view::npos ? "" : s.substr(i + 1, end - i - 1);
        if ((inside.starts_with("http://") || inside.starts_with("https://")) &&
            inside.find(' ') == std::string_view::npos) {
          flush();
          MarkdownRun link = style;
          link.link = std::string(inside);
          add(inside, link);
          i = end + 1;
          continue;
        }
      }
      if ((c == 'h') && style.link.empty() && !style.code && bare_address_at(s, i)) {
        std::size_t end = i;
        while (end < s.size() && !is_space(s[end]) && s[end] != '<') ++end;
        // A sentence's last mark is not part of the address.
        while (end > i && std::string_view(".,;:!?)'\"").find(s[end - 1]) != std::string_view::npos) --end;
        flush();
        MarkdownRun link = style;
        link.link = std::string(s.substr(i, end - i));
        add(link.link, link);
        // The marks trimmed from the end are read on as plain text. Trimming stops at the latest
        // at the '/' of the scheme, so `end` is beyond `i` and the loop moves forward.
        i = end;
        continue;
      }
      plain += c;
      ++i;
    }
    flush();
  }

  std::string_view text_;
  std::vector<MarkdownRun> runs_;
};

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  // The `<=` yields one more, empty line after a final newline, and a single empty line for empty
  // text.
  for (std::size_t at = 0; at <= text.size();) {
    std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(at, end - at);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    at = end + 1;
  }
  return lines;
}

}  // namespace

std::vector<MarkdownRun> parse_markdown_inline(std::string_view text) { return InlineReader(text).read(); }

bool markdown_link_opens(std::string_view address) {
  // Refuses spaces, control characters and every byte outside ASCII before the scheme is looked
  // at. The scheme is compared in lower case only, and an empty address does not open.
  for (char c : address)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) return false;
  return address.starts_with("https://") || address.starts_with("http://") || address.starts_with("mailto:");
}

std::vector<MarkdownBlock> parse_markdown(std::string_view text) {
  std::vector<MarkdownBlock> blocks;
  const std::vector<std::string_view> lines = split_lines(text);
  std::string pending;  // the text of the open paragraph, list item or quote
  MarkdownBlock open;
  bool is_open = false;
  // Ends the open block, if there is one, and resets the state either way. A block without runs is
  // dropped, except a list item, whose marker still counts.
  auto close = [&] {
    if (is_open) {
      open.runs = parse_markdown_inline(pending);
      if (!open.runs.empty() || open.kind == MarkdownBlockKind::list_item) blocks.push_back(std::move(open));
    }
    open = MarkdownBlock{};
    pending.clear();
    is_open = false;
  };
  // Closes the previous block first, which keeps the blocks in the order of the text. It also
  // resets `open`, so level and marker must be set after this call.
  auto start = [&](MarkdownBlockKind kind, std::string_view first) {
    close();
    open.kind = kind;
    pending = std::string(first);
    is_open = true;
  };
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string_view line = lines[i];
    std::string_view rest, fence;
    std::string marker;
    if (trim(line).empty()) {
      close();
      continue;
    }
    if (is_fence(line, fence)) {
      close();
      std::string code;
      // Moves the outer index along. It stops on the closing fence, which the outer loop then
      // steps over; a fence that is never closed takes the rest of the text.
      for (++i; i < lines.size(); ++i) {
        std::string_view inner_fence;
        // The closing line needs the same mark, at least as many of them, and nothing after them:
        // "```cpp" within a block opened by "```" is code.
        if (is_fence(lines[i], inner_fence) && inner_fence.starts_with(fence) && trim(lines[i]) == inner_fence) break;
        code += std::string(lines[i]) + "\n";
      }
      if (!code.empty()) code.pop_back();
      blocks.push_back({MarkdownBlockKind::code, 0, "", {MarkdownRun{code, false, false, true, ""}}});
      continue;
    }
    if (const int level = heading_level(line, rest)) {
      start(MarkdownBlockKind::heading, rest);
      open.level = level;
      close();
      continue;
    }
    if (is_rule(line)) {
      close();
      blocks.push_back({MarkdownBlockKind::rule, 0, "", {}});
      continue;
    }
    if (list_marker(line, marker, rest)) {
      start(MarkdownBlockKind::list_item, rest);
      // Two columns of indent make one level: 0 and 1 give depth 0, 2 and 3 give 1. This test
      // comes before the one for indented code, so "    - x" is an item of depth 2.
      open.level = int(indent_of(line) / 2);
      open.marker = marker;
      continue;
    }
    if (without_indent(line).starts_with(">")) {
      rest = trim(without_indent(line).substr(1));
      // Quoted lines in a row form one block. A following plain line, without the '>', also joins
      // it at the end of this loop.
      if (is_open && open.kind == MarkdownBlockKind::quote) pending += " " + std::string(rest);
      else start(MarkdownBlockKind::quote, rest);
      continue;
    }
    // With a block open, a deeply indented line is its wrapped text, so only a line after a blank
    // one or after a finished block can start code here.
    if (!is_open && indent_of(line) >= 4) {  // indented code, outside a paragraph or a list item
      std::string code;
      for (; i < lines.size() && (indent_of(lines[i]) >= 4 || trim(lines[i]).empty()); ++i)
        code += std::string(lines[i].substr(std::min<std::size_t>(4, lines[i].size()))) + "\n";
      // `i` stands on the first line that is not code; stepping back lets the outer loop's
      // increment reach it.
      --i;
      while (!code.empty() && (code.back() == '\n' || code.back() == ' ')) code.pop_back();
      blocks.push_back({MarkdownBlockKind::code, 0, "", {MarkdownRun{code, false, false, true, ""}}});
      continue;
    }
    // A line that starts nothing new goes on with the open block (a paragraph's next line, a list
    // item's wrapped text); a hard break ("  " at the end) is not kept apart.
    if (is_open) pending += " " + std::string(trim(line));
    else start(MarkdownBlockKind::paragraph, trim(line));
  }
  // The last block may have no blank line after it to close it.
  close();
  return blocks;
}
