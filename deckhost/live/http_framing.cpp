// HTTP/1.1 framing for the live session's server: see http_framing.h.
#include "deckhost/live/http_framing.h"

#include <algorithm>
#include <cctype>

#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Turns the bytes of one HTTP request into a RequestScan, and statuses and data into the text of
// answers. scan_request() moves the scan through its stages: the head is found and handed to
// read_head(), which picks the body's stage from the headers, and the body is then gathered by
// length or chunk by chunk. The scan holds the state between calls, as offsets into the whole
// buffer, so each call must pass the same bytes again with the new ones after them. A failed check
// goes through refuse(), which ends the scan.
constexpr std::string_view kCrlf = "\r\n";
// A chunk's size line (size and extensions) is at most this long.
constexpr size_t kMostChunkLine = 1024;

// HTTP's optional white space around a field's value: spaces and tabs only,
// unlike a name's trim (text.h).
std::string_view trimmed(std::string_view text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    // A first character that is not white space means there is a last one too, so this search
    // cannot fail. For " a b\t", first is 1 and the last is 3, which gives the three characters "a
    // b".
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// Takes an unsigned char because std::isalnum is undefined for negative values, which a plain char
// above 127 may be. A NUL is no token character either: the string_view does not count its
// literal's terminator.
bool is_token_char(unsigned char c) {
    return std::isalnum(c) != 0 ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

// The refused stage is final: scan_request() returns on it without reading more, so the first
// status and reason stay.
void refuse(RequestScan& scan, int status, std::string reason) {
    scan.stage = RequestScan::Stage::refused;
    scan.status = status;
    scan.reason = std::move(reason);
}

// Rounds down, so a limit that is no multiple of 1024 is shown smaller than it is: 65536 gives "64
// KiB", 1500 gives "1 KiB".
std::string kib(size_t bytes) {
    return std::to_string(bytes / 1024) + " KiB";
}

// Shared by the three checks of a body's size: a declared Content-Length, a chunk's size added to
// the data so far, and the total bytes of a chunked body.
void refuse_body(RequestScan& scan, const RequestLimits& limits) {
    refuse(scan, 413, "refused: the body is longer than " + kib(limits.max_body));
}

// The request line and headers, from `head` (its blank line left out).
// Returns false, with the scan refused, when they are not what this server
// reads.
bool read_head(std::string_view head, RequestScan& scan, const RequestLimits& limits) {
    RequestHead& out = scan.head;
    const size_t line_end = head.find(kCrlf);
    const std::string_view line = head.substr(0, line_end);
    const size_t space = line.find(' ');
    // Without a first space the search is skipped, since npos + 1 wraps to 0 and would search the
    // line from its start.
    const size_t second = space == std::string_view::npos ? space : line.find(' ', space + 1);
    // Exactly two spaces are taken, the first not at the start. "GET  / HTTP/1.1", with two spaces
    // after the method, has a third one and is refused.
    if (space == 0 || second == std::string_view::npos ||
        line.find(' ', second + 1) != std::string_view::npos) {
        refuse(scan, 400, "refused: the request line is not METHOD TARGET VERSION");
        return false;
    }
    const std::string_view method = line.substr(0, space);
    if (!std::all_of(method.begin(), method.end(),
                     [](unsigned char c) { return is_token_char(c); })) {
        refuse(scan, 400, "refused: the request line is not METHOD TARGET VERSION");
        return false;
    }
    const std::string_view target = line.substr(space + 1, second - space - 1);
    const std::string_view version = line.substr(second + 1);
    // Something that is not HTTP at all is a malformed line (400), while another HTTP version is
    // understood but not spoken (505): "FTP/1.0" stops here, "HTTP/2.0" at the next check.
    if (version.substr(0, 5) != "HTTP/") {
        refuse(scan, 400, "refused: the request line is not METHOD TARGET VERSION");
        return false;
    }
    if (version != "HTTP/1.1" && version != "HTTP/1.0") {
        refuse(scan, 505, "refused: only HTTP/1.1 and HTTP/1.0 are spoken here");
        return false;
    }
    if (target.empty() || target[0] != '/') {
        refuse(scan, 400, "refused: the target is not a path on this server");
        return false;
    }
    out.method = std::string(method);
    out.http10 = version == "HTTP/1.0";
    // The query is split off before decoding, so that an escaped "%3F" stays part of the path. The
    // query is kept undecoded because query_value() has to find its '&' and '=' first.
    const size_t question = target.find('?');
    out.path = percent_decoded(target.substr(0, question), false);
    out.query = question == std::string_view::npos ? "" : std::string(target.substr(question + 1));

    out.headers.clear();
    // With no CRLF in the head there are no headers, and starting at its end skips the loop.
    size_t at = line_end == std::string_view::npos ? head.size() : line_end + 2;
    while (at < head.size()) {
        size_t eol = head.find(kCrlf, at);
        // The last header has no CRLF of its own here, as the caller cut the head before the blank
        // line.
        if (eol == std::string_view::npos) {
            eol = head.size();
        }
        const std::string_view field = head.substr(at, eol - at);
        // The field ends at the first CRLF, so a CR or LF still inside it stands alone.
        if (field.find_first_of("\r\n") != std::string_view::npos) {
            refuse(scan, 400, "refused: a line of the head does not end with CRLF");
            return false;
        }
        // front() needs a field that is not empty. It holds because the head was cut at its first
        // CRLF CRLF, so no two line ends follow each other in it.
        if (field.front() == ' ' || field.front() == '\t') {
            refuse(scan, 400, "refused: a header folded over two lines");
            return false;
        }
        // The name is checked untrimmed, so "Host : x" is refused for the space before its colon.
        // If there is no colon, substr takes the whole field and the npos check refuses it.
        const size_t colon = field.find(':');
        const std::string_view name = field.substr(0, colon);
        if (colon == std::string_view::npos || colon == 0 ||
            !std::all_of(name.begin(), name.end(),
                         [](unsigned char c) { return is_token_char(c); })) {
            refuse(scan, 400, "refused: a header line without a name");
            return false;
        }
        // Lower case is what header() and the counts below rely on, since they compare names
        // exactly.
        out.headers.emplace_back(ascii_lower(name), std::string(trimmed(field.substr(colon + 1))));
        at = eol + 2;
    }

    // Repeated headers are kept in the list, and header() would return just the first, so the two
    // that decide where the body ends are counted here.
    size_t lengths = 0;
    size_t encodings = 0;
    for (const auto& [name, value] : out.headers) {
        lengths += name == "content-length" ? 1 : 0;
        encodings += name == "transfer-encoding" ? 1 : 0;
    }
    if (lengths > 1 || encodings > 1 || (lengths == 1 && encodings == 1)) {
        refuse(scan, 400,
               "refused: one Content-Length or one Transfer-Encoding, not both nor two of one");
        return false;
    }
    if (const auto expect = out.header("expect");
        expect && ascii_lower(*expect) != "100-continue") {
        refuse(scan, 417, "refused: the only expectation met is 100-continue");
        return false;
    }
    if (encodings == 1) {
        // The whole value must be "chunked", in any case; a list such as "gzip, chunked" is
        // refused too.
        if (ascii_lower(*out.header("transfer-encoding")) != "chunked") {
            refuse(scan, 501, "refused: the only transfer encoding taken is chunked");
            return false;
        }
        scan.stage = RequestScan::Stage::chunk_size;
        return true;
    }
    if (lengths == 1) {
        const std::string value = *out.header("content-length");
        // Checked before std::stoull, which would accept a sign or leading space and throw on an
        // empty or too large value. Twelve digits always fit in an unsigned long long.
        if (value.empty() || value.size() > 12 ||
            value.find_first_not_of("0123456789") != std::string::npos) {
            refuse(scan, 400, "refused: Content-Length is not a whole number");
            return false;
        }
        const unsigned long long length = std::stoull(value);
        if (length > limits.max_body) {
            refuse_body(scan, limits);
            return false;
        }
        scan.body_length = static_cast<size_t>(length);
    }
    // Without either header body_length is still 0, so the body stage completes at once with an
    // empty body.
    scan.stage = RequestScan::Stage::body;
    return true;
}

// The end of the line that starts at scan.at, searched from where the last
// search stopped.
size_t line_end(std::string_view bytes, RequestScan& scan) {
    // Steps back one byte, since a CR may have ended the last read with its LF only now here. If
    // 110 bytes were searched without a match, the next search starts at 109. A found line resets
    // searched to 0, so the next line starts at scan.at.
    const size_t from = std::max(scan.at, scan.searched > 0 ? scan.searched - 1 : 0);
    const size_t eol = bytes.find(kCrlf, from);
    scan.searched = eol == std::string_view::npos ? bytes.size() : 0;
    return eol;
}

}  // namespace

std::optional<std::string> RequestHead::header(std::string_view name) const {
    for (const auto& [key, value] : headers) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

bool RequestHead::expects_continue() const {
    // The value needs no check: read_head() has refused any expectation but 100-continue. HTTP/1.0
    // has no such interim answer, so its header is ignored.
    return !http10 && header("expect").has_value();
}

void scan_request(std::string_view bytes, RequestScan& scan, const RequestLimits& limits) {
    using Stage = RequestScan::Stage;
    // While the head is incomplete, scan.at only marks how far it has been searched; it becomes a
    // reading position once the head is found.
    if (scan.stage == Stage::head) {
        // Only the new bytes are searched, with the three before them, in
        // case a CRLF CRLF straddles two reads.
        const size_t from = scan.at >= 3 ? scan.at - 3 : 0;
        if (scan.line_end == std::string_view::npos) {
            scan.line_end = bytes.find(kCrlf, from);
        }
        // Without its CRLF yet, the line is at least what has come, but for
        // a CR that may be the start of its CRLF.
        const size_t line = scan.line_end != std::string_view::npos  ? scan.line_end
                            : !bytes.empty() && bytes.back() == '\r' ? bytes.size() - 1
                                                                     : bytes.size();
        if (line > limits.max_request_line) {
            refuse(scan, 414,
                   "refused: the request line is longer than " +
                       std::to_string(limits.max_request_line) + " bytes");
            return;
        }
        // The search may start at the request line's own CRLF, because without headers that CRLF
        // is the first half of the blank line. "GET / HTTP/1.1\r\n\r\n" has line_end and end both
        // at 14, and a head length of 18.
        const size_t end = scan.line_end == std::string_view::npos
                               ? std::string_view::npos
                               : bytes.find("\r\n\r\n", std::max(from, scan.line_end));
        const size_t length = end == std::string_view::npos ? bytes.size() : end + 4;
        if (length > limits.max_head) {
            refuse(scan, 431, "refused: the request's head is longer than " + kib(limits.max_head));
            return;
        }
        if (end == std::string_view::npos) {
            scan.at = bytes.size();
            return;
        }
        scan.head.length = length;
        scan.at = length;
        if (!read_head(bytes.substr(0, end), scan, limits)) {
            return;
        }
    }
    // Counts everything received after the head, so many tiny chunks, long extensions or endless
    // trailers are bounded as well as data. With the default limits that is 65536 + 16384 = 81920
    // bytes.
    if ((scan.stage == Stage::chunk_size || scan.stage == Stage::chunk_data ||
         scan.stage == Stage::trailers) &&
        bytes.size() > scan.head.length + limits.max_body + kChunkFraming) {
        refuse_body(scan, limits);
        return;
    }
    // One call goes through as many stages as the bytes allow. A case must return or move scan.at
    // or the stage forward before its break, or the loop would not end.
    for (;;) {
        switch (scan.stage) {
            case Stage::head:
            case Stage::complete:
            case Stage::refused:
                return;
            case Stage::body:
                if (bytes.size() - scan.head.length < scan.body_length) {
                    scan.at = bytes.size();
                    return;
                }
                scan.body = std::string(bytes.substr(scan.head.length, scan.body_length));
                // Bytes beyond the declared length are left unread, and at points to the first of
                // them.
                scan.at = scan.head.length + scan.body_length;
                scan.stage = Stage::complete;
                return;
            case Stage::chunk_size: {
                const size_t eol = line_end(bytes, scan);
                if (eol == std::string_view::npos) {
                    if (bytes.size() - scan.at > kMostChunkLine) {
                        refuse(scan, 400, "refused: a chunk's size line is too long");
                    }
                    return;
                }
                const std::string_view line = bytes.substr(scan.at, eol - scan.at);
                // An extension after ';' is dropped: "1a; name=x" leaves "1a", which is 26 bytes.
                const std::string_view digits = trimmed(line.substr(0, line.find(';')));
                // Eight hexadecimal digits are the most a uint32_t holds.
                const std::optional<uint32_t> parsed =
                    digits.size() <= 8 ? parse_hex("0x" + std::string(digits)) : std::nullopt;
                if (!parsed) {
                    refuse(scan, 400, "refused: a chunk's size is not a hexadecimal number");
                    return;
                }
                const size_t size = *parsed;
                scan.at = eol + 2;
                if (size == 0) {
                    scan.stage = Stage::trailers;
                    break;
                }
                // Written as a subtraction so that no sum can overflow. It cannot go below zero,
                // because this same check keeps the body within max_body: with 60000 of 65536
                // bytes gathered, a chunk may bring 5536 more.
                if (size > limits.max_body - scan.body.size()) {
                    refuse_body(scan, limits);
                    return;
                }
                scan.chunk_left = size + 2;
                scan.stage = Stage::chunk_data;
                break;
            }
            case Stage::chunk_data: {
                // chunk_left counts the data still to come and its closing CRLF.
                const size_t have = std::min(bytes.size() - scan.at, scan.chunk_left);
                // Keeps the closing CRLF out of the body. For a chunk of 5, chunk_left starts at
                // 7: "hel" appends 3 and leaves 4, "lo\r" appends only "lo" and leaves 1, and "\n"
                // appends nothing.
                const size_t data_left = scan.chunk_left > 2 ? scan.chunk_left - 2 : 0;
                scan.body.append(bytes.substr(scan.at, std::min(have, data_left)));
                scan.at += have;
                scan.chunk_left -= have;
                if (scan.chunk_left > 0) {
                    return;
                }
                // Looked up in the whole buffer, so it makes no difference whether the CR and LF
                // came in separate reads.
                if (bytes.substr(scan.at - 2, 2) != kCrlf) {
                    refuse(scan, 400, "refused: a chunk does not end where its size says");
                    return;
                }
                scan.stage = Stage::chunk_size;
                break;
            }
            case Stage::trailers: {
                const size_t eol = line_end(bytes, scan);
                if (eol == std::string_view::npos) {
                    return;  // bounded: the framing is counted against its limit above
                }
                // An empty line ends the trailers; the lines before it are passed over without
                // being kept.
                if (eol == scan.at) {
                    scan.at = eol + 2;
                    scan.stage = Stage::complete;
                    return;
                }
                scan.at = eol + 2;
                break;
            }
        }
    }
}

std::optional<std::string> query_value(std::string_view query, std::string_view name) {
    size_t at = 0;
    // Each pair is split before it is decoded, so an escaped '&' or '=' stays in its name or
    // value. The first match wins, and a name without '=' gives an empty string, unlike a missing
    // name, which gives nullopt.
    while (at <= query.size()) {
        size_t end = query.find('&', at);
        if (end == std::string_view::npos) {
            end = query.size();
        }
        const std::string_view pair = query.substr(at, end - at);
        const size_t equals = pair.find('=');
        if (percent_decoded(pair.substr(0, equals), true) == name) {
            return equals == std::string_view::npos
                       ? std::string()
                       : percent_decoded(pair.substr(equals + 1), true);
        }
        at = end + 1;
    }
    return std::nullopt;
}

std::string percent_decoded(std::string_view text, bool plus_is_space) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // Decoding is a single pass: "%2541" becomes "%41" and is not decoded again. A '%' too
        // near the end for two digits, as in "a%4", is copied as it is.
        const std::optional<uint32_t> escaped =
            text[i] == '%' && i + 2 < text.size()
                ? parse_hex("0x" + std::string(text.substr(i + 1, 2)))
                : std::nullopt;
        if (escaped) {
            out += static_cast<char>(*escaped);
            i += 2;
        } else if (text[i] == '+' && plus_is_space) {
            out += ' ';
        } else {
            out += text[i];
        }
    }
    return out;
}

const char* status_text(int status) {
    switch (status) {
        case 100:
            return "Continue";
        case 200:
            return "OK";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 409:
            return "Conflict";
        case 413:
            return "Payload Too Large";
        case 414:
            return "URI Too Long";
        case 417:
            return "Expectation Failed";
        case 431:
            return "Request Header Fields Too Large";
        case 501:
            return "Not Implemented";
        case 503:
            return "Service Unavailable";
        case 505:
            return "HTTP Version Not Supported";
        default:
            // Statuses without a case of their own get a phrase for their class: 204 gives "OK",
            // 418 "Bad Request", 502 "Internal Server Error".
            return status < 400 ? "OK" : status < 500 ? "Bad Request" : "Internal Server Error";
    }
}

std::string answer_head(int status, std::string_view content_type, std::optional<size_t> length,
                        bool http10, const Headers& extra) {
    std::string out = "HTTP/1.1 " + std::to_string(status) + " " + status_text(status) + "\r\n";
    if (!content_type.empty()) {
        out += "Content-Type: " + std::string(content_type) + "\r\n";
    }
    // A client on HTTP/1.0 does not know chunks, so without a length it gets neither header and
    // the closed connection marks the end. The status line says HTTP/1.1 either way.
    if (length) {
        out += "Content-Length: " + std::to_string(*length) + "\r\n";
    } else if (!http10) {
        out += "Transfer-Encoding: chunked\r\n";
    }
    for (const auto& [name, value] : extra) {
        out += name + ": " + value + "\r\n";
    }
    out += "Connection: close\r\n\r\n";
    return out;
}

std::string plain_answer(int status, std::string_view line) {
    const std::string body = std::string(line) + "\n";
    // The length includes the added newline: "ok" is sent as 3 bytes. As a length is given, the
    // http10 argument changes nothing.
    return answer_head(status, "text/plain; charset=utf-8", body.size(), false) + body;
}

std::string body_chunk(std::string_view data) {
    if (data.empty()) {
        return "";  // an empty chunk would end the body
    }
    static const char digits[] = "0123456789abcdef";
    std::string size;
    // Digits come lowest first and are put in front: 300 gives 'c', then '2', then '1', so "12c".
    for (size_t n = data.size(); n > 0; n /= 16) {
        size.insert(size.begin(), digits[n % 16]);
    }
    return size + "\r\n" + std::string(data) + "\r\n";
}

}  // namespace deckhost
