// The Markdown of release notes read into blocks and runs: a table of what releases write.
#include "ui/markdown.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// A compact picture of the blocks: one line per block, runs in brackets with their style marks
// (* strong, _ emphasis, ` code, ->address for a link).
std::string shape(const std::vector<MarkdownBlock>& blocks) {
  // Indexed by the numeric value of MarkdownBlockKind, so this order has to follow the enum's. A
  // new kind needs its name here too, or the lookup below reads past the array.
  static const char* const kinds[] = {"p", "h", "li", "code", "hr", "quote"};
  std::ostringstream out;
  for (const MarkdownBlock& block : blocks) {
    out << kinds[int(block.kind)];
    // Headings count from 1 and list items from 0, and the marker follows without a space: a
    // top-level "10." prints as "li010.", which is level 0 and then "10.".
    if (block.kind == MarkdownBlockKind::heading || block.kind == MarkdownBlockKind::list_item) out << block.level;
    if (!block.marker.empty()) out << block.marker;
    for (const MarkdownRun& run : block.runs) {
      out << " [";
      // The marks come in a fixed order, so a run with several styles has one spelling: emphasis
      // inside strong is "*_of".
      if (run.strong) out << '*';
      if (run.emphasis) out << '_';
      if (run.code) out << '`';
      // The text goes out unescaped. A line break kept inside a code block therefore splits its
      // picture over two lines, as the fence row expects.
      out << run.text;
      if (!run.link.empty()) out << "->" << run.link;
      out << ']';
    }
    out << '\n';
  }
  return out.str();
}

// Each row compares the whole picture, so a stray block or a run split in two fails as surely as
// wrong text. Some rows pin down close calls: asterisks work inside a word ("2*3*4" gives an
// emphasized 3) where underscores do not, seven hash marks make a paragraph, and the full stop
// after a bare address stays outside its link.
TEST(Markdown, release_notes_read_as_blocks_and_runs) {
  struct Case {
    const char* what;
    const char* markdown;
    const char* blocks;
  } cases[] = {
      {"headings of each level, closing marks dropped", "# One\n### Three ###\n####### seven", "h1 [One]\nh3 [Three]\np [####### seven]\n"},
      {"a paragraph's lines join", "Fixes for\nthe menus.\r\n\r\nNext.", "p [Fixes for the menus.]\np [Next.]\n"},
      {"bullets, nested by indent", "- one\n* two\n  + inner\n    wrapped", "li0- [one]\nli0- [two]\nli1- [inner wrapped]\n"},
      {"numbered items keep their numbers", "1. first\n2) second\n10. tenth", "li01. [first]\nli02. [second]\nli010. [tenth]\n"},
      {"strong and emphasis, both marks", "**bold** and __also__, *it* and _it_", "p [*bold] [ and ] [*also] [, ] [_it] [ and ] [_it]\n"},
      {"emphasis inside strong", "**all *of* it**", "p [*all ] [*_of] [* it]\n"},
      {"underscores inside words are letters", "snake_case_name and 2*3*4", "p [snake_case_name and 2] [_3] [4]\n"},
      {"a lone mark stays", "5 * 3 and a_", "p [5 * 3 and a_]\n"},
      {"inline code keeps its marks", "run `--update-now **x**` now", "p [run ] [`--update-now **x**] [ now]\n"},
      {"links: inline, titled, auto and bare", "[the page](https://x.org/a \"t\"), <https://y.org>, see https://z.org/b.",
       "p [the page->https://x.org/a] [, ] [https://y.org->https://y.org] [, see ] [https://z.org/b->https://z.org/b] [.]\n"},
      {"strong text in a link", "[**v0.2.1**](https://x.org)", "p [*v0.2.1->https://x.org]\n"},
      {"a picture shows its text as a link", "![shot](https://x.org/s.png)", "p [shot->https://x.org/s.png]\n"},
      {"escapes", "\\*not\\* emphasis \\[x]", "p [*not* emphasis [x]]\n"},
      {"a fence keeps its lines as they are", "```sh\n# not a heading\n  - nor a list\n```\nafter", "code [`# not a heading\n  - nor a list]\np [after]\n"},
      {"an unclosed fence runs to the end", "~~~\ncode", "code [`code]\n"},
      {"indented code", "    ./KorvoLauncher --help\n\ntext", "code [`./KorvoLauncher --help]\np [text]\n"},
      {"rules and quotes", "---\n> quoted\n> more\n* * *", "hr\nquote [quoted more]\nhr\n"},
      {"a heading ends a paragraph", "text\n## Next", "p [text]\nh2 [Next]\n"},
      {"nothing", "", ""},
  };
  // EXPECT lets the remaining rows run after a mismatch, and the row's description tells which one
  // failed.
  for (const Case& c : cases) EXPECT_EQ(shape(parse_markdown(c.markdown)), c.blocks) << c.what;
}

TEST(Markdown, only_web_and_mail_addresses_open) {
  for (const char* address : {"https://x.org/a", "http://x.org", "mailto:a@x.org"})
    EXPECT_TRUE(markdown_link_opens(address)) << address;
  // An acceptable scheme is not enough: a space inside the address or a line break after it is
  // refused too, as are a bare host name, a local path and the empty string.
  for (const char* address : {"file:///etc/passwd", "javascript:alert(1)", "steam://run/1", "/usr/bin/xterm",
                              "x.org", "https://x.org/a b", "HTTPS://x.org\n", ""})
    EXPECT_FALSE(markdown_link_opens(address)) << address;
}

}  // namespace
