// Draws parsed Markdown (ui/markdown.h) in the window: headings in the heading face, strong text in
// the semibold face, code in its own colour, links underlined and clickable. Lines wrap at spaces.
#pragma once

#include "ui/markdown.h"
#include "ui/ui_style.h"

#include <functional>
#include <string>
#include <vector>

// Draws `blocks` from the cursor, wrapping 16 units short of the content region's right edge, body
// text in `colour`. A click on a link whose address markdown_link_opens calls `open_link` with it;
// the address shows as a tooltip while the mouse is over the link.
void draw_markdown(const std::vector<MarkdownBlock>& blocks, UiColour colour,
                   const std::function<void(const std::string& address)>& open_link);
