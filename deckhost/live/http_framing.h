// HTTP/1.1 framing for the live session's server, as pure functions over
// bytes: where a request's head and body end and what they say, read as the
// bytes come, and the heads and chunks of answers. Nothing here touches a
// socket or the session; the server (live_server.cpp) feeds it what it
// receives and sends what it makes.
//
// A request is read in one pass: scan_request() carries its place from one
// call to the next, so that the bytes of a request that comes a byte at a
// time are each looked at a bounded number of times. Only what this server
// needs is taken: a request line in origin form, headers without folding,
// a body by Content-Length or chunked. Everything else is refused with a
// status and one line that says why.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace deckhost {

// What one request may hold.
struct RequestLimits {
    size_t max_request_line = 8 * 1024;
    size_t max_head = 16 * 1024;  // the request line and headers
    size_t max_body = 64 * 1024;  // the body's data, whatever its encoding
};

// A chunked body's framing (sizes, extensions, trailers) on top of its data.
constexpr size_t kChunkFraming = 16 * 1024;

using Headers = std::vector<std::pair<std::string, std::string>>;

struct RequestHead {
    std::string method;
    std::string path;   // percent-decoded, without its query
    std::string query;  // as sent, without its '?'
    bool http10 = false;
    Headers headers;    // names in lower case, values trimmed
    size_t length = 0;  // of the head, its blank line included

    // The first header of that name (lower case), if any.
    std::optional<std::string> header(std::string_view name) const;
    // The client waits for "100 Continue" before it sends its body.
    bool expects_continue() const;
};

// Where the reading of one request stands.
struct RequestScan {
    enum class Stage { head, body, chunk_size, chunk_data, trailers, complete, refused };
    Stage stage = Stage::head;
    size_t at = 0;                             // the first byte not yet read
    size_t line_end = std::string_view::npos;  // the request line's CRLF, once seen
    size_t searched = 0;  // a line of the body's framing searched up to here, or 0
    RequestHead head;
    size_t body_length = 0;  // by Content-Length
    size_t chunk_left = 0;   // of the chunk being read, its closing CRLF included
    std::string body;        // the body's data so far
    int status = 0;          // refused: the status and why
    std::string reason;

    bool head_read() const { return stage != Stage::head && stage != Stage::refused; }
};

// Reads what `bytes` (every byte received so far) adds to `scan`.
void scan_request(std::string_view bytes, RequestScan& scan, const RequestLimits& limits);

// The value of `name` in a query ("a=1&b=2"), percent-decoded ('+' is a
// space), if it is there.
std::optional<std::string> query_value(std::string_view query, std::string_view name);

// %XX decoded; a '%' not followed by two hexadecimal digits is kept.
std::string percent_decoded(std::string_view text, bool plus_is_space);

// The reason phrase of a status this server answers with.
const char* status_text(int status);

// An answer's head: its body of `length` bytes, or, without a length,
// chunked (HTTP/1.1) or ended by closing the connection (HTTP/1.0). Every
// answer closes its connection.
std::string answer_head(int status, std::string_view content_type, std::optional<size_t> length,
                        bool http10, const Headers& extra = {});
// A whole answer of one line of plain text.
std::string plain_answer(int status, std::string_view line);
// One chunk of a chunked body, and the last one.
std::string body_chunk(std::string_view data);
constexpr std::string_view kLastChunk = "0\r\n\r\n";
constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";

}  // namespace deckhost
