// The live page's files, built into deckhost so that it serves them with
// nothing beside it: every file of deckhost/live/page/ (index.html, the
// style sheet, the page's modules and the stream's shared worker), each
// with its Content-Type. They are the only files the server serves.
#pragma once

#include <string_view>

namespace deckhost {

struct PageFile {
    std::string_view name;          // "index.html"
    std::string_view content_type;  // "text/html; charset=utf-8"
    std::string_view content;
};

// The file of that name, or null.
const PageFile* find_page_file(std::string_view name);

}  // namespace deckhost
