// The small part of Markdown that release notes use, read into blocks of styled runs that the window
// draws: headings, paragraphs, bullet and numbered lists (nested by indent), fenced and indented code,
// rules and quotes; inside them emphasis, strong, inline code and links (inline, <autolinks> and bare
// web addresses). Anything else stays as the text it is. Plain code: no window needed to test it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// A run of text in one style. `link` is the address of a link the run belongs to, "" for none.
struct MarkdownRun {
  std::string text;
  bool strong = false;
  bool emphasis = false;
  bool code = false;
  std::string link;
  bool operator==(const MarkdownRun&) const = default;
};

enum class MarkdownBlockKind { paragraph, heading, list_item, code, rule, quote };

struct MarkdownBlock {
  MarkdownBlockKind kind = MarkdownBlockKind::paragraph;
  int level = 0;       // heading: 1 to 6; list item: depth from 0
  std::string marker;  // list item: "-" for a bullet, "3." for a numbered one
  std::vector<MarkdownRun> runs;  // code blocks: one run with the lines, joined by '\n'
};

std::vector<MarkdownBlock> parse_markdown(std::string_view text);
// The runs of one line of inline Markdown.
std::vector<MarkdownRun> parse_markdown_inline(std::string_view text);
// Whether a link's address may be handed to the desktop's browser: http, https or mailto only, so a
// release's notes cannot open a file or start a program.
bool markdown_link_opens(std::string_view address);
