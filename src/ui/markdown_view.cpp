/*
 * Draws the parsed blocks from top to bottom with ImGui, anew on each call. draw_markdown picks
 * the left edge for each block, and RunWriter places the words of its runs one by one as separate
 * text items. The runs of a block share one writer, because the pen position must carry over from
 * run to run for words of different styles to stand on one line. Underline, code tint and link
 * clicks all work on the item drawn last, so they must follow their word directly.
 */
#include "ui/markdown_view.h"

#include "ui/fonts.h"
#include "ui/widgets.h"

#include <imgui.h>

namespace {

constexpr UiColour code_colour{0.80f, 0.74f, 0.60f, 1.0f};
constexpr UiColour link_colour{0.55f, 0.72f, 0.95f, 1.0f};
constexpr UiColour emphasis_colour{0.90f, 0.88f, 0.84f, 1.0f};

// Lays runs out word by word between `left` and `right` (window-local x), starting a new line when a
// word does not fit; a word longer than the line is put on a line of its own.
class RunWriter {
 public:
  RunWriter(float left, float right, UiColour colour,
            const std::function<void(const std::string&)>& open_link)
      : left_(left), right_(right), colour_(colour), open_link_(open_link) {}

  // The font is pushed before the words are measured, since word() takes their width from the
  // current font. A heading font takes precedence over the strong face, and the link colour over
  // all the others.
  void write(const MarkdownRun& run, ImFont* heading_font) {
    ImFont* font = heading_font ? heading_font : (run.strong ? ui_fonts().heading : nullptr);
    if (font) ImGui::PushFont(font);
    UiColour colour = run.code ? code_colour : run.emphasis || run.strong ? emphasis_colour : colour_;
    if (!run.link.empty()) colour = link_colour;
    std::string_view text = run.text;
    while (!text.empty()) {
      std::size_t end = text.find_first_of(" \n");
      // The space stays with the word before it, so it counts in the pen position and no gap has
      // to be added between items.
      end = end == std::string_view::npos ? text.size() : end + 1;  // a word with the space after it
      word(text.substr(0, end), colour, run);
      text.remove_prefix(end);
    }
    if (font) ImGui::PopFont();
  }

  // The last word's item already moved the cursor to the next line.
  void end_line() { line_start_ = true; }

 private:
  void word(std::string_view w, UiColour colour, const MarkdownRun& run) {
    std::string_view shown = w;
    // Spaces at the start of a line are dropped; a piece that is nothing else draws nothing and
    // leaves the line unstarted.
    if (line_start_) {
      while (!shown.empty() && (shown.front() == ' ' || shown.front() == '\n')) shown.remove_prefix(1);
      if (shown.empty()) return;
    }
    // Measured without the space at its end, so a word that just fits is not wrapped because of
    // that space.
    const std::string_view bare = shown.substr(0, shown.find_last_not_of(" \n") + 1);
    const float width = ImGui::CalcTextSize(bare.data(), bare.data() + bare.size()).x;
    // With right_ at 100 and the pen at 80, a word 25 wide would end at 105 and goes to a new
    // line. The first word of a line is never moved, however long it is.
    if (!line_start_ && pen_ + width > right_) {
      line_start_ = true;  // no SameLine: the word goes under the last one
      while (!shown.empty() && shown.front() == ' ') shown.remove_prefix(1);
    }
    if (line_start_) {
      // ImGui has already moved the cursor below the previous item, so only x is set.
      ImGui::SetCursorPosX(left_);
      pen_ = left_;
    } else {
      ImGui::SameLine(0.0f, 0.0f);
    }
    // A newline left in the text would make the item two lines high.
    const std::string piece(shown.substr(0, shown.find_last_not_of('\n') + 1));
    ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(colour));
    ImGui::TextUnformatted(piece.c_str());
    ImGui::PopStyleColor();
    if (run.code) {
      const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
      ImGui::GetWindowDrawList()->AddRectFilled(a, b, ImGui::GetColorU32(ImVec4(1, 1, 1, 0.06f)), 2.0f);
    }
    if (!run.link.empty()) link(run.link);
    // The pen moves by the drawn width, which includes the space at the end.
    pen_ += ImGui::GetItemRectSize().x;
    line_start_ = false;
  }

  // Runs once for each word, right after its text item: a link that wraps is underlined and
  // clickable on each of its lines.
  void link(const std::string& address) {
    const ImVec2 a = ImGui::GetItemRectMin(), b = ImGui::GetItemRectMax();
    ImGui::GetWindowDrawList()->AddLine(ImVec2(a.x, b.y - 1.0f), ImVec2(b.x, b.y - 1.0f),
                                        ImGui::GetColorU32(to_imvec4(link_colour)));
    if (!ImGui::IsItemHovered()) return;
    // An address that may not be opened still shows in the tooltip, with a note, but gets no hand
    // cursor and no click.
    const bool opens = markdown_link_opens(address);
    if (opens) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    ImGui::SetTooltip("%s", opens ? address.c_str() : (address + " (not opened from here)").c_str());
    if (opens && ImGui::IsMouseClicked(ImGuiMouseButton_Left) && open_link_) open_link_(address);
  }

  float left_, right_;
  UiColour colour_;
  // Held by reference: the writer must not outlive the function it was given.
  const std::function<void(const std::string&)>& open_link_;
  // The window-local x where the next word begins; it is set anew at each line start, so its first
  // value is not used.
  float pen_ = 0.0f;
  // True at first, so that the first word sets its own x instead of joining whatever was drawn
  // before.
  bool line_start_ = true;
};

}  // namespace

void draw_markdown(const std::vector<MarkdownBlock>& blocks, UiColour colour,
                   const std::function<void(const std::string& address)>& open_link) {
  const float left = ImGui::GetCursorPosX();
  const float right = ImGui::GetWindowContentRegionMax().x - 16.0f;
  const float indent_step = ImGui::CalcTextSize("   ").x + 6.0f;
  ImGui::PushID("markdown");
  int id = 0;
  for (const MarkdownBlock& block : blocks) {
    ImGui::PushID(id++);
    switch (block.kind) {
      case MarkdownBlockKind::rule: {
        ImGui::Separator();
        break;
      }
      case MarkdownBlockKind::code: {
        ImGui::PushStyleColor(ImGuiCol_Text, to_imvec4(code_colour));
        // The code is one text item with its own line breaks; it does not go through RunWriter and
        // is not wrapped at `right`.
        ImGui::SetCursorPosX(left + indent_step);
        ImGui::TextUnformatted(block.runs.empty() ? "" : block.runs.front().text.c_str());
        ImGui::PopStyleColor();
        break;
      }
      case MarkdownBlockKind::heading: {
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        RunWriter writer(left, right, accent_colour, open_link);
        for (const MarkdownRun& run : block.runs) {
          MarkdownRun shown = run;
          // Strong runs would take the emphasis colour in write(); clearing the flag keeps them in
          // the heading's accent colour.
          shown.strong = false;
          ImFont* font = ui_fonts().heading ? ui_fonts().heading : ImGui::GetFont();
          writer.write(shown, font);
        }
        writer.end_line();
        break;
      }
      case MarkdownBlockKind::list_item: {
        const float item_left = left + indent_step * float(block.level);
        ImGui::SetCursorPosX(item_left);
        if (block.marker == "-") {
          // A dot drawn, not a glyph: the body face is baked without the bullet character.
          const ImVec2 at = ImGui::GetCursorScreenPos();
          const float line = ImGui::GetTextLineHeight();
          const ImVec2 centre(at.x + 5.0f, at.y + line * 0.5f);
          ImDrawList* draw = ImGui::GetWindowDrawList();
          // Even depths get a filled dot, odd ones a ring, so neighbouring levels look different.
          if (block.level % 2 == 0) draw->AddCircleFilled(centre, 2.5f, ImGui::GetColorU32(to_imvec4(colour)));
          else draw->AddCircle(centre, 2.5f, ImGui::GetColorU32(to_imvec4(colour)));
          // Shapes in the draw list take up no room in the layout; this gives the SameLine below
          // an item to continue from.
          ImGui::Dummy(ImVec2(10.0f, line));
        } else {
          coloured_text(colour, block.marker);
        }
        // A fixed x rather than the end of the marker, so the text of bullets and numbers at one
        // depth lines up.
        ImGui::SameLine(item_left + indent_step);
        RunWriter writer(item_left + indent_step, right, colour, open_link);
        for (const MarkdownRun& run : block.runs) writer.write(run, nullptr);
        writer.end_line();
        break;
      }
      case MarkdownBlockKind::quote:
      case MarkdownBlockKind::paragraph: {
        // A quote is set off by one indent step only; otherwise it is drawn like a paragraph.
        const float block_left = block.kind == MarkdownBlockKind::quote ? left + indent_step : left;
        RunWriter writer(block_left, right, colour, open_link);
        for (const MarkdownRun& run : block.runs) writer.write(run, nullptr);
        writer.end_line();
        ImGui::Dummy(ImVec2(0.0f, 2.0f));
        break;
      }
    }
    ImGui::PopID();
  }
  ImGui::PopID();
}
