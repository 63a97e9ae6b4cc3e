// The live page's files, built into deckhost so that it serves them with
// nothing beside it: index.html, live.css, live.js and live-stream.js (the
// stream's shared worker) from deckhost/live/page/.
#pragma once

#include <string_view>

namespace deckhost {

struct PageFile {
    std::string_view name;  // "index.html"
    std::string_view content_type;
    std::string_view content;
};

// The file of that name, or null.
const PageFile* find_page_file(std::string_view name);

}  // namespace deckhost
