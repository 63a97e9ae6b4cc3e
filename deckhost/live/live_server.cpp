// The HTTP side of a live session: see live_server.h.
//
// One thread polls the listening socket and every connection, all of them
// non-blocking. A connection's bytes are gathered until its request is whole
// (head, then a body by Content-Length or chunked), each part held to its
// limit and the whole to its time; the whole request is then answered at
// once by cpp-httplib's router from memory, and the answer queued for the
// client to take. A stream (/api/stream) stays with the thread, which sends
// it the latest frame whenever it has taken the last one. Every answer closes
// its connection, so that no idle connection is kept for a client.
#include "deckhost/live/live_server.h"

#include <httplib.h>
#ifndef _WIN32
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "deckhost/live/page_files.h"
#include "deckhost/live/page_state.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

using Clock = std::chrono::steady_clock;

// The address as text, for the Host check and the page's address; bind() listens on the matching
// loopback constant.
constexpr const char* kHost = "127.0.0.1";
// The thread's longest sleep: how soon it sees stop() and feeds streams.
constexpr int kPollMs = 15;
// A stream sends a reader the latest frame at most this often.
constexpr auto kStreamEvery = std::chrono::milliseconds(33);
// With nothing new, a stream sends a comment this often, so that a reader
// that has gone is found.
constexpr auto kStreamIdle = std::chrono::milliseconds(1000);
// The event-log entries a new stream starts with.
constexpr uint64_t kStreamBacklog = 2000;
// A chunked body's framing (sizes, extensions, trailers) on top of its data.
constexpr size_t kChunkFraming = 16 * 1024;

#ifdef _WIN32
using PollFd = WSAPOLLFD;
// The two platform branches offer the same four functions, so the code below them needs no further
// cases for polling, closing or blocking.
int poll_sockets(PollFd* fds, size_t count, int ms) {
    return WSAPoll(fds, static_cast<ULONG>(count), ms);
}
void close_socket(socket_t sock) {
    closesocket(sock);
}
bool would_block() {
    return WSAGetLastError() == WSAEWOULDBLOCK;
}
bool set_nonblocking(socket_t sock) {
    u_long yes = 1;
    return ioctlsocket(sock, FIONBIO, &yes) == 0;
}
#else
using PollFd = pollfd;
int poll_sockets(PollFd* fds, size_t count, int ms) {
    return ::poll(fds, static_cast<nfds_t>(count), ms);
}
void close_socket(socket_t sock) {
    ::close(sock);
}
bool would_block() {
    // An interrupted call counts as "try again later": the connection is kept and the next poll
    // picks it up.
    return errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR;
}
bool set_nonblocking(socket_t sock) {
    // The flags already set on the socket are read first and kept.
    const int flags = fcntl(sock, F_GETFL, 0);
    return flags >= 0 && fcntl(sock, F_SETFL, flags | O_NONBLOCK) == 0;
}
#endif

#ifdef MSG_NOSIGNAL
// Sending to a client that has gone then returns an error, which send_to() handles, instead of
// raising SIGPIPE and ending the process.
constexpr int kSendFlags = MSG_NOSIGNAL;
#else
constexpr int kSendFlags = 0;
#endif

// Entries are numbered by their place in the whole log, not in this list: with `first` at 40 they
// become 40, 41 and so on. `first` must be the index the entries were fetched from.
nlohmann::json log_json(const std::vector<LogEntry>& entries, uint64_t first) {
    nlohmann::json out = nlohmann::json::array();
    uint64_t index = first;
    for (const LogEntry& entry : entries) {
        out.push_back(event_entry(index++, entry.frame,
                                  entry.by_module ? EventSender::module : EventSender::scenario,
                                  entry.id, entry.value));
    }
    return out;
}

void refuse(httplib::Response& res, int status, const std::string& line) {
    res.status = status;
    res.set_content(line + "\n", "text/plain; charset=utf-8");
}

void answer_json(httplib::Response& res, const std::string& text) {
    // Answers change from frame to frame, so the browser must not reuse an old one.
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "application/json");
}

// An answer made here, without the router: a refusal of a request that
// cannot be read, or the head of a stream.
std::string plain_answer(int status, const std::string& line) {
    // The newline is part of the body and so of Content-Length: a line of 10 characters is
    // announced as 11 bytes.
    const std::string body = line + "\n";
    return "HTTP/1.1 " + std::to_string(status) + " " + httplib::detail::status_message(status) +
           "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: " +
           std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
}

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string trimmed(const std::string& text) {
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) {
        return "";
    }
    // For "  a b " the first kept character is at 2 and the last at 4, so 3 characters are taken:
    // "a b". Text of blanks alone has returned above.
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A request's head as this server needs it before the router reads it.
struct Head {
    std::string method;
    std::string path;   // without its query
    size_t length = 0;  // of the head, its blank line included
    std::vector<std::pair<std::string, std::string>> headers;  // names in lower case

    // An absent header gives nullopt while one sent with no value gives an empty string. examine()
    // needs the difference: an empty Content-Length is refused, a missing one means no body.
    std::optional<std::string> header(const std::string& name) const {
        for (const auto& [key, value] : headers) {
            if (key == name) {
                return value;
            }
        }
        return std::nullopt;
    }
};

// What the bytes gathered so far make: not yet a request, a request whose
// whole length is known, or a refusal.
struct Examined {
    enum class Kind { incomplete, complete, refused } kind = Kind::incomplete;
    size_t length = 0;  // complete: the request's bytes
    int status = 0;     // refused
    std::string reason;
};

Examined refused_as(int status, std::string reason) {
    Examined out;
    out.kind = Examined::Kind::refused;
    out.status = status;
    out.reason = std::move(reason);
    return out;
}

// Where a chunked body starting at `from` ends, if it has: its data at most
// `max_body` bytes.
Examined chunked_end(const std::string& bytes, size_t from, size_t max_body) {
    // The walk starts at the body's first byte on each call and keeps no state between calls. For
    // "4\r\nabcd\r\n0\r\n\r\n" from 0, the data starts at 3, the next size line at 9 and the
    // trailers at 12, and the length returned is 14.
    size_t at = from;
    size_t data = 0;
    for (;;) {
        const size_t eol = bytes.find("\r\n", at);
        if (eol == std::string::npos) {
            // Without this limit a size line that never ends would keep the request incomplete
            // until its time or the overall size limit runs out.
            if (bytes.size() - at > 1024) {
                return refused_as(400, "refused: a chunk's size line is too long");
            }
            return {};
        }
        const std::string line = bytes.substr(at, eol - at);
        // A chunk extension is cut off: "1a;x=y" leaves "1a", which is 26 bytes. With no semicolon
        // the whole line is kept.
        const std::string digits = trimmed(line.substr(0, line.find(';')));
        // Eight hexadecimal digits fit in 32 bits, so stoul() below cannot overflow even where
        // unsigned long is that small. The character test also rules out signs and a "0x" prefix.
        if (digits.empty() || digits.size() > 8 ||
            digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
            return refused_as(400, "refused: a chunk's size is not a hexadecimal number");
        }
        const size_t size = std::stoul(digits, nullptr, 16);
        at = eol + 2;
        if (size == 0) {
            // Trailers, then the blank line.
            for (;;) {
                // Trailer lines are stepped over and not looked at; an empty line, where the line
                // end is found right at `at`, closes the body.
                const size_t end = bytes.find("\r\n", at);
                if (end == std::string::npos) {
                    return {};
                }
                if (end == at) {
                    Examined out;
                    out.kind = Examined::Kind::complete;
                    out.length = end + 2;
                    return out;
                }
                at = end + 2;
            }
        }
        // `data` never exceeds max_body, so the subtraction cannot wrap, while adding up first
        // could. With a limit of 100 and 60 bytes counted, a chunk of 50 is refused because only
        // 40 are left.
        if (size > max_body - data) {
            return refused_as(413, "refused: the body is longer than " +
                                       std::to_string(max_body / 1024) + " KiB");
        }
        data += size;
        // The 2 is the line end that follows each chunk's data; until it has arrived too, the
        // chunk is not whole.
        if (bytes.size() < at + size + 2) {
            return {};
        }
        if (bytes.compare(at + size, 2, "\r\n") != 0) {
            return refused_as(400, "refused: a chunk does not end where its size says");
        }
        at += size + 2;
    }
}

// Called again on all the bytes gathered so far after each piece read, and checks in order the
// request line, the head and the body. `head` is filled only once the whole head is there, so the
// caller may use it only when the result is complete.
Examined examine(const std::string& bytes, const ServerLimits& limits, Head* head) {
    const size_t line_end = bytes.find("\r\n");
    if (line_end == std::string::npos) {
        // The limit also holds for a line still without its end, or a client could make the server
        // gather bytes with no bound.
        if (bytes.size() > limits.max_request_line) {
            return refused_as(414, "refused: the request line is longer than " +
                                       std::to_string(limits.max_request_line) + " bytes");
        }
        return {};
    }
    // A line that is too long can also arrive whole in a single piece, so the finished line is
    // measured as well. The head is checked in the same two ways below.
    if (line_end > limits.max_request_line) {
        return refused_as(414, "refused: the request line is longer than " +
                                   std::to_string(limits.max_request_line) + " bytes");
    }
    const size_t head_end = bytes.find("\r\n\r\n");
    if (head_end == std::string::npos) {
        if (bytes.size() > limits.max_head) {
            return refused_as(431, "refused: the request's head is longer than " +
                                       std::to_string(limits.max_head / 1024) + " KiB");
        }
        return {};
    }
    if (head_end + 4 > limits.max_head) {
        return refused_as(431, "refused: the request's head is longer than " +
                                   std::to_string(limits.max_head / 1024) + " KiB");
    }
    // The 4 bytes are the last line's end and the blank line; the body starts right after them.
    head->length = head_end + 4;
    const std::string line = bytes.substr(0, line_end);
    const size_t space = line.find(' ');
    // With no first space there is nothing to search after, and the missing second space is
    // reported together with it.
    const size_t second =
        space == std::string::npos ? std::string::npos : line.find(' ', space + 1);
    if (space == std::string::npos || second == std::string::npos) {
        return refused_as(400, "refused: the request line is not METHOD TARGET VERSION");
    }
    head->method = line.substr(0, space);
    // For "GET /api/log?since=5 HTTP/1.1" the spaces are at 3 and 20. The target between them is
    // "/api/log?since=5", and the path stops before the question mark.
    const std::string target = line.substr(space + 1, second - space - 1);
    head->path = target.substr(0, target.find('?'));
    head->headers.clear();
    size_t at = line_end + 2;
    // The last header's line end is at head_end itself, so each search inside the loop finds one.
    // In a request without headers, head_end equals line_end and the loop does not run.
    while (at < head_end) {
        const size_t eol = bytes.find("\r\n", at);
        const std::string field = bytes.substr(at, eol - at);
        const size_t colon = field.find(':');
        if (colon == std::string::npos || colon == 0) {
            return refused_as(400, "refused: a header line without a name");
        }
        head->headers.emplace_back(lower(field.substr(0, colon)), trimmed(field.substr(colon + 1)));
        at = eol + 2;
    }

    const std::optional<std::string> length = head->header("content-length");
    const std::optional<std::string> encoding = head->header("transfer-encoding");
    // With both headers the body's end would have two answers, and this function and the router
    // could disagree on it.
    if (length && encoding) {
        return refused_as(400, "refused: both Content-Length and Transfer-Encoding");
    }
    if (encoding) {
        if (lower(*encoding) != "chunked") {
            return refused_as(501, "refused: the only transfer encoding taken is chunked");
        }
        // Chunk sizes limit only the data. This bounds what is held in all, so that long
        // extensions or trailers cannot grow without end.
        if (bytes.size() > head->length + limits.max_body + kChunkFraming) {
            return refused_as(413, "refused: the body is longer than " +
                                       std::to_string(limits.max_body / 1024) + " KiB");
        }
        return chunked_end(bytes, head->length, limits.max_body);
    }
    size_t body = 0;
    if (length) {
        // Twelve digits always fit in unsigned long long, so stoull() cannot throw. A sign or a
        // blank inside the number is refused by the character test.
        if (length->empty() || length->size() > 12 ||
            length->find_first_not_of("0123456789") != std::string::npos) {
            return refused_as(400, "refused: Content-Length is not a whole number");
        }
        const unsigned long long value = std::stoull(*length);
        // Compared while still in the wide type, before the cast to size_t could cut it short.
        if (value > limits.max_body) {
            return refused_as(413, "refused: the body is longer than " +
                                       std::to_string(limits.max_body / 1024) + " KiB");
        }
        body = static_cast<size_t>(value);
    }
    // Without a Content-Length `body` is 0 and the request is whole as soon as its head is. Bytes
    // beyond the length do not matter here; take_request() cuts them off.
    if (bytes.size() < head->length + body) {
        return {};
    }
    Examined out;
    out.kind = Examined::Kind::complete;
    out.length = head->length + body;
    return out;
}

// A whole request held in memory, for the router to read, and its answer
// gathered for the client to take.
class MemoryStream : public httplib::Stream {
  public:
    // Keeps a reference to the request and a pointer to the answer, so both must outlive the
    // stream; Router::answer() holds them for the length of its call.
    MemoryStream(const std::string& request, socket_t sock, std::string* answer)
        : request_(request), sock_(sock), answer_(answer) {}
    bool is_readable() const override { return read_ < request_.size(); }
    bool is_writable() const override { return true; }
    ssize_t read(char* ptr, size_t size) override {
        // Once everything has been read n is 0, which the router takes as the end of the input. It
        // never has to wait, because examine() has found the request whole.
        const size_t n = std::min(size, request_.size() - read_);
        std::copy_n(request_.data() + read_, n, ptr);
        read_ += n;
        return static_cast<ssize_t>(n);
    }
    ssize_t write(const char* ptr, size_t size) override {
        // The answer grows in memory and is always taken in full, so a slow client cannot hold up
        // the router. send_to() passes it on later.
        answer_->append(ptr, size);
        return static_cast<ssize_t>(size);
    }
    void get_remote_ip_and_port(std::string& ip, int& port) const override {
        // The listener is bound to loopback only, so the address is known without asking the
        // socket; the port is given as 0.
        ip = kHost;
        port = 0;
    }
    void get_local_ip_and_port(std::string& ip, int& port) const override {
        ip = kHost;
        port = 0;
    }
    socket_t socket() const override { return sock_; }

  private:
    const std::string& request_;
    size_t read_ = 0;
    socket_t sock_;
    std::string* answer_;
};

// cpp-httplib's router, handed whole requests.
class Router : public httplib::Server {
  public:
    std::string answer(const std::string& request, socket_t sock) {
        std::string out;
        MemoryStream stream(request, sock, &out);
        bool closed = true;
        // The second argument asks for an answer that closes the connection, in line with
        // send_to(), which closes once the answer is out. `closed` only receives the router's own
        // result and is not used.
        process_request(stream, true, closed, nullptr);
        return out;
    }
};

// A connection starts in `reading` and moves once, to `answering` or to `streaming`; both end in
// close(). Requests are not read one after another on the same connection.
struct Connection {
    enum class State { reading, answering, streaming };
    socket_t sock;
    State state = State::reading;
    Clock::time_point opened;
    Clock::time_point deadline;  // reading: the request's; answering: the answer's
    std::string in;
    std::string out;
    size_t sent = 0;
    // Set by close(). The entry stays in the list until the end of the round, so that the
    // connections keep matching the polled descriptors by index.
    bool closed = false;
    // A stream's place: the publication and log entries it has sent.
    uint64_t serial = 0;
    uint64_t log = 0;
    // Starts at the clock's zero so that the first frame of a stream is not held back by
    // kStreamEvery.
    Clock::time_point last_sent{};
    Clock::time_point last_taken{};
    // The stream's last message is on its way; send_to() closes the connection once it has all
    // been taken.
    bool ended_sent = false;
};

}  // namespace

// After start() the connections, the stream count and the cached message belong to the server's
// thread alone and have no lock. Other threads reach it through the two atomics. The channel is
// held by reference and must outlive this object.
struct LiveServer::Impl {
    LiveChannel& channel;
    std::vector<std::string> module_gauges;
    ServerLimits limits;
    Router router;
    socket_t listener = INVALID_SOCKET;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::vector<Connection> connections;
    // Raised in take_request() and lowered in close(), and nowhere else, so it matches the
    // connections now streaming.
    size_t streams = 0;
    // The last stream message made: for the publication `serial`, with the
    // log entries from `log_from` to `log_to`.
    struct StreamMessage {
        std::shared_ptr<const std::string> text;
        uint64_t serial = 0;
        uint64_t log_from = 0;
        uint64_t log_to = 0;
        bool ended = false;
    } cached;

    Impl(LiveChannel& c, std::vector<std::string> gauges, ServerLimits l)
        : channel(c), module_gauges(std::move(gauges)), limits(l) {}

    // The Host a browser sends for this server, and the Origin of its page.
    bool our_host(const std::string& host) const {
        const std::string port_text = ":" + std::to_string(port);
        return host == kHost + port_text || host == "localhost" + port_text;
    }
    bool our_origin(const std::string& origin) const {
        const std::string scheme = "http://";
        // What follows the scheme must be one of our own hosts, port included, so an https origin
        // or a page on another local port does not match.
        return origin.compare(0, scheme.size(), scheme) == 0 &&
               our_host(origin.substr(scheme.size()));
    }
    // Only this address's own pages and local scripts: a page of another
    // site or of another port here, or another name for this address (DNS
    // rebinding), is refused, whatever it asks.
    std::optional<std::string> foreign(const std::string& host,
                                       const std::optional<std::string>& origin,
                                       const std::optional<std::string>& fetch_site) const {
        if (!our_host(host)) {
            return "refused: the Host is not this server's address";
        }
        // A missing Origin is let through, since scripts and ordinary page loads send none; the
        // Host check has already been made.
        if (origin && !our_origin(*origin)) {
            return "refused: the request comes from another site's page";
        }
        // Browsers send "none" when the user opens the address directly, for example by typing it.
        // A client that does not send this header is judged by the two checks above.
        if (fetch_site && *fetch_site != "same-origin" && *fetch_site != "none") {
            return "refused: the request comes from another site's page";
        }
        return std::nullopt;
    }

    void routes();
    void serve();
    void accept_all(Clock::time_point now);
    void read_from(Connection& c, Clock::time_point now);
    void take_request(Connection& c, const Head& head, size_t length, Clock::time_point now);
    void send_to(Connection& c);
    void feed_stream(Connection& c, Clock::time_point now);
    void answer_with(Connection& c, std::string bytes, Clock::time_point now);
    void close(Connection& c);
};

// The handlers run on the server's thread, inside Router::answer(), so one that waited would hold
// up every connection and stream. They are set before the port is known, which works because they
// read it through `this` when a request comes.
void LiveServer::Impl::routes() {
    router.set_payload_max_length(limits.max_body);
    // Runs ahead of all the routes below, so a new route is covered without doing anything. The
    // stream does not pass through the router, and take_request() makes the same check for it.
    router.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        std::optional<std::string> origin;
        std::optional<std::string> fetch_site;
        if (req.has_header("Origin")) {
            origin = req.get_header_value("Origin");
        }
        if (req.has_header("Sec-Fetch-Site")) {
            fetch_site = req.get_header_value("Sec-Fetch-Site");
        }
        // A request without a Host header gives an empty string here, which is not one of our
        // hosts and is refused.
        if (const auto refusal = foreign(req.get_header_value("Host"), origin, fetch_site)) {
            refuse(res, 403, *refusal);
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    router.Post("/api/action", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            // A body that cannot be read throws and gives 400; an action that is well formed but
            // comes after the queue has closed gives 409.
            ActionRequest action = read_action(req.body, module_gauges);
            const std::optional<uint64_t> taken = channel.queue_action(std::move(action));
            if (!taken) {
                refuse(res, 409, "the session has ended");
                return;
            }
            answer_json(res, nlohmann::json{{"queued", *taken}}.dump());
        } catch (const ActionRefused& refused) {
            refuse(res, 400, refused.what());
        }
    });
    router.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            // read_control() runs first, so a malformed control gets 400 even when the session has
            // ended.
            if (!channel.queue_control(read_control(req.body))) {
                refuse(res, 409, "the session has ended");
                return;
            }
            answer_json(res, "{\"ok\":true}");
        } catch (const ActionRefused& refused) {
            refuse(res, 400, refused.what());
        }
    });
    router.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        // The copy shares ownership of the text, so it stays alive while the answer is made even
        // if the frame thread publishes again. Before the first publication the answer is an empty
        // object.
        const Publication latest = channel.latest();
        answer_json(res, latest.state ? *latest.state : "{}");
    });
    router.Get("/api/log", [this](const httplib::Request& req, httplib::Response& res) {
        uint64_t since = 0;
        if (req.has_param("since")) {
            const std::string text = req.get_param_value("since");
            try {
                size_t used = 0;
                since = std::stoull(text, &used);
                // stoull() accepts more than a whole number: it stops at the "x" of "12x", leaving
                // `used` at 2 of 3, and wraps "-1" round to a huge value. Both are thrown into the
                // handler below, where its own errors for text or overflow also arrive.
                if (used != text.size() || text.empty() || text[0] == '-') {
                    throw std::invalid_argument(text);
                }
            } catch (const std::exception&) {
                refuse(res, 400, "since: not a whole number: " + printable(text));
                return;
            }
        }
        uint64_t total = 0;
        // `total` is the index to ask from next time. A `since` at or past the end gives an empty
        // list, not an error.
        const std::vector<LogEntry> entries = channel.log_since(since, &total);
        answer_json(res,
                    nlohmann::json{{"total", total}, {"log", log_json(entries, since)}}.dump());
    });
    router.Get("/api/tables", [](const httplib::Request&, httplib::Response& res) {
        // Made at the first request and kept, as the tables do not change while the program runs.
        static const std::string tables = page_tables().dump();
        answer_json(res, tables);
    });
    router.Get("/api/history", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ChartRow& row : channel.chart()) {
            rows.push_back(row);
        }
        answer_json(res, rows.dump());
    });
    router.Get("/api/recording", [this](const httplib::Request&, httplib::Response& res) {
        const std::shared_ptr<const std::string> recording = channel.recording();
        // Null until the session has opened its recording and published a frame; a client can ask
        // again later.
        if (!recording) {
            refuse(res, 503, "the recording is not ready yet");
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"live-recording.json\"");
        answer_json(res, *recording);
    });

    // The page: every file built in, by its name; "/" is index.html. Only
    // the built-in files are served: a request's path is looked up among
    // them and never reaches the file system.
    router.Get(R"(/([^/]*))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string name = req.matches[1].str();
        const PageFile* file = find_page_file(name.empty() ? "index.html" : name);
        if (file == nullptr) {
            refuse(res, 404,
                   name.empty() ? "this deckhost was built without its page"
                                : "no such file: " + printable(name));
            return;
        }
        res.set_header("Cache-Control", "no-store");
        res.set_content(std::string(file->content), std::string(file->content_type).c_str());
    });
}

void LiveServer::Impl::close(Connection& c) {
    // Calling this twice is harmless, which matters because send_to() and read_from() may close a
    // connection that their callers go on to examine. The state must still be `streaming` here for
    // the count of streams to go down.
    if (!c.closed) {
        if (c.state == Connection::State::streaming) {
            --streams;
        }
        close_socket(c.sock);
        c.closed = true;
    }
}

// Starts the answer's own deadline and sends what the socket takes at once; serve() sends the
// rest. The request's bytes are freed first, so `bytes` must not refer to them. The connection may
// already be closed on return.
void LiveServer::Impl::answer_with(Connection& c, std::string bytes, Clock::time_point now) {
    c.state = Connection::State::answering;
    c.in.clear();
    c.in.shrink_to_fit();
    c.out = std::move(bytes);
    c.sent = 0;
    c.deadline = now + limits.answer_time;
    send_to(c);
}

void LiveServer::Impl::accept_all(Clock::time_point now) {
    // Several clients may be waiting behind one poll event. The listener does not block, so
    // accept() fails when none is left and the loop ends.
    for (;;) {
        const socket_t sock = ::accept(listener, nullptr, nullptr);
        if (sock == INVALID_SOCKET) {
            return;
        }
        if (!set_nonblocking(sock)) {
            close_socket(sock);
            continue;
        }
#ifdef SO_NOSIGPIPE
        // Some systems suppress SIGPIPE by a socket option instead of a send flag; the option is
        // set once for each connection.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_NOSIGPIPE, &yes, sizeof yes);
#endif
        if (connections.size() >= limits.max_connections) {
            // The oldest request still coming in gives way; with none, the
            // newcomer is turned away.
            Connection* oldest = nullptr;
            // Connections being answered or streaming are never given up for a newcomer. Of two
            // still reading, opened at second 10 and second 12, the first goes.
            for (Connection& c : connections) {
                if (!c.closed && c.state == Connection::State::reading &&
                    (oldest == nullptr || c.opened < oldest->opened)) {
                    oldest = &c;
                }
            }
            if (oldest == nullptr) {
                // Sent once, without waiting for the socket: this client has no entry in the list
                // from which the rest could be sent.
                const std::string busy = plain_answer(503, "refused: too many connections");
                ::send(sock, busy.data(), static_cast<int>(busy.size()), kSendFlags);
                close_socket(sock);
                continue;
            }
            close(*oldest);
            // Erasing shifts the later connections, so this must not run while serve() is going
            // through them; it calls accept_all() after that loop.
            connections.erase(connections.begin() + (oldest - connections.data()));
        }
        Connection c;
        c.sock = sock;
        c.opened = now;
        // The time covers the whole request and is not extended by bytes that arrive, so a client
        // sending one byte at a time is still cut off.
        c.deadline = now + limits.request_time;
        connections.push_back(std::move(c));
    }
}

void LiveServer::Impl::read_from(Connection& c, Clock::time_point now) {
    char buffer[8192];
    // Reads until the socket is empty or the request is decided. Each piece is examined as it
    // comes, so at most one buffer beyond the limits is ever held.
    for (;;) {
        const auto got = ::recv(c.sock, buffer, static_cast<int>(sizeof buffer), 0);
        if (got == 0) {
            close(c);  // the client has gone, or half-closed before its request was whole
            return;
        }
        if (got < 0) {
            // An empty socket just ends this round; another error means the connection is lost.
            if (!would_block()) {
                close(c);
            }
            break;
        }
        if (c.state != Connection::State::reading) {
            // Still taken off the socket: left there, they would make each poll return at once,
            // and the client's closing behind them would not be seen.
            continue;  // bytes after the request, or from a stream reader: not read
        }
        c.in.append(buffer, static_cast<size_t>(got));
        Head head;
        const Examined examined = examine(c.in, limits, &head);
        if (examined.kind == Examined::Kind::refused) {
            answer_with(c, plain_answer(examined.status, examined.reason), now);
            return;
        }
        if (examined.kind == Examined::Kind::complete) {
            take_request(c, head, examined.length, now);
            // The connection has changed state or is closed, and its input has been released, so
            // nothing more may be read for it here.
            return;
        }
        // Never more than a request's limits are held.
    }
}

void LiveServer::Impl::take_request(Connection& c, const Head& head, size_t length,
                                    Clock::time_point now) {
    // A stream is handled before the router because it has no end, whereas the router's answers
    // are gathered whole before they are sent. Just this exact method and path go this way.
    if (head.method == "GET" && head.path == "/api/stream") {
        if (const auto refusal = foreign(head.header("host").value_or(""), head.header("origin"),
                                         head.header("sec-fetch-site"))) {
            answer_with(c, plain_answer(403, *refusal), now);
            return;
        }
        // Each stream holds its connection for as long as its reader stays, so their number has
        // its own limit within that of the connections.
        if (streams >= limits.max_streams) {
            answer_with(c,
                        plain_answer(503, "refused: " + std::to_string(limits.max_streams) +
                                              " streams are open already"),
                        now);
            return;
        }
        c.state = Connection::State::streaming;
        ++streams;
        c.in.clear();
        c.in.shrink_to_fit();
        // No Content-Length is given, since the stream ends when the connection closes.
        c.out =
            "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
            "Connection: close\r\n\r\n";
        c.sent = 0;
        const uint64_t total = channel.log_size();
        // With 5000 entries in the log the stream starts at 3000; with 1500 it starts at 0 and
        // gets them all.
        c.log = total > kStreamBacklog ? total - kStreamBacklog : 0;
        c.last_taken = now;
        // Sends the head alone. feed_stream() adds the first frame once the head has been taken,
        // as it waits for `out` to be empty.
        send_to(c);
        return;
    }
    // Bytes sent after the request are dropped, so the router sees one request and no more.
    c.in.resize(length);
    // The answer is complete before answer_with() releases the request it was made from.
    std::string answer = router.answer(c.in, c.sock);
    answer_with(c, std::move(answer), now);
}

// Sends until all of `out` is gone or the socket is full, in which case `sent` marks where the
// next call goes on. The connection may be closed on return, so callers must look at `closed`.
void LiveServer::Impl::send_to(Connection& c) {
    while (!c.closed && c.sent < c.out.size()) {
        const auto put = ::send(c.sock, c.out.data() + c.sent,
                                static_cast<int>(c.out.size() - c.sent), kSendFlags);
        if (put < 0) {
            if (!would_block()) {
                close(c);
            }
            return;
        }
        c.sent += static_cast<size_t>(put);
    }
    if (c.closed || c.sent < c.out.size()) {
        return;
    }
    c.out.clear();
    c.sent = 0;
    // An answer that has gone out ends its connection; a stream stays open for the next frame
    // unless that was its last message.
    if (c.state == Connection::State::answering) {
        close(c);
    } else if (c.state == Connection::State::streaming) {
        // Being taken in full is what counts as a sign of life for the stall limit in
        // feed_stream().
        c.last_taken = Clock::now();
        if (c.ended_sent) {
            close(c);
        }
    }
}

void LiveServer::Impl::feed_stream(Connection& c, Clock::time_point now) {
    // At most one message is on its way per stream. While it is, newer frames are skipped and not
    // queued, so a slow reader misses frames but costs no extra memory. Log entries are not
    // missed, as c.log has not moved past them.
    if (!c.out.empty()) {
        if (now - c.last_taken > limits.stream_stall) {
            close(c);  // a reader that takes nothing
        }
        return;
    }
    if (now - c.last_sent < kStreamEvery) {
        return;
    }
    const Publication latest = channel.latest();
    std::string message;
    if (latest.serial > c.serial && latest.state) {
        // Readers that have taken the same entries get the same message,
        // made once.
        if (!cached.text || cached.serial != latest.serial || cached.log_from != c.log) {
            uint64_t log_total = 0;
            const std::vector<LogEntry> entries = channel.log_since(c.log, &log_total);
            std::string state = *latest.state;
            // The log is spliced in without parsing the state again: {"a":1} becomes
            // {"a":1,"log":[...]}. The published text must therefore be an object with at least
            // one key and end in its brace.
            state.pop_back();  // its closing brace
            state += ",\"log\":" + log_json(entries, c.log).dump() + "}";
            cached.text =
                std::make_shared<const std::string>("event: frame\ndata: " + state + "\n\n");
            cached.serial = latest.serial;
            cached.log_from = c.log;
            // The total read together with the entries, so the next message starts exactly where
            // this one stops.
            cached.log_to = log_total;
            // The end is asked for first and the serial after it. If the session published once
            // more and ended since `latest` was read, the serials differ, the stream stays open
            // and the last frame is still sent.
            cached.ended = channel.ended() && latest.serial == channel.latest().serial;
        }
        message = *cached.text;
        c.log = cached.log_to;
        c.serial = latest.serial;
        c.ended_sent = cached.ended;
    } else if (now - c.last_sent >= kStreamIdle) {
        // A line starting with a colon is a comment in an event stream, and readers ignore it.
        // Sending it to a client that has gone fails, and send_to() then closes the connection.
        message = ": idle\n\n";
    } else {
        return;
    }
    c.last_sent = now;
    c.out = std::move(message);
    c.sent = 0;
    send_to(c);
}

// Each round polls, serves the connections polled, accepts new ones and then removes the closed.
// The poll's time limit keeps the rounds coming when no socket stirs, which is how new frames,
// deadlines and stop() are noticed.
void LiveServer::Impl::serve() {
    std::vector<PollFd> fds;
    while (!stopping.load()) {
        fds.clear();
        PollFd listen_fd{};
        listen_fd.fd = listener;
        listen_fd.events = POLLIN;
        fds.push_back(listen_fd);
        for (const Connection& c : connections) {
            PollFd fd{};
            fd.fd = c.sock;
            fd.events = POLLIN;
            // Asked for only with bytes waiting: an idle socket is nearly always writable, and the
            // poll would return at once each time.
            if (c.sent < c.out.size()) {
                fd.events |= POLLOUT;
            }
            fds.push_back(fd);
        }
        if (poll_sockets(fds.data(), fds.size(), kPollMs) < 0) {
            // The pause keeps a poll that fails repeatedly from turning into a busy loop.
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        const Clock::time_point now = Clock::now();
        // The connections polled are the first ones; those accepted now come after.
        const size_t polled = connections.size();
        for (size_t i = 0; i < polled; ++i) {
            Connection& c = connections[i];
            // Entry 0 is the listener, so connection i is at i + 1. This holds because the loop
            // neither adds nor erases connections.
            const short events = fds[i + 1].revents;
            // A hang-up or an error is also passed to the read, where recv() reports it and the
            // connection is closed.
            if (events & (POLLIN | POLLHUP | POLLERR)) {
                read_from(c, now);
            }
            if (!c.closed && (events & POLLOUT)) {
                send_to(c);
            }
            if (c.closed) {
                continue;
            }
            // Streams have no deadline, since they may last as long as the session; the stall
            // limit in feed_stream() takes its place.
            if (c.state == Connection::State::streaming) {
                feed_stream(c, now);
            } else if (now > c.deadline) {
                if (c.state == Connection::State::reading) {
                    // Too slow: told so if it can be told at once, then dropped.
                    const std::string late =
                        plain_answer(408, "refused: the request took longer than " +
                                              std::to_string(limits.request_time.count()) + " ms");
                    ::send(c.sock, late.data(), static_cast<int>(late.size()), kSendFlags);
                }
                // An answer that is too slow is dropped without a message, as part of it may
                // already have been sent.
                close(c);
            }
        }
        if (fds[0].revents & POLLIN) {
            accept_all(now);
        }
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.closed; }),
                          connections.end());
    }
    for (Connection& c : connections) {
        close(c);
    }
    connections.clear();
    // The thread's last act, because stop() waits for it before joining.
    finished = true;
}

LiveServer::LiveServer(LiveChannel& channel, std::vector<std::string> module_gauges,
                       ServerLimits limits)
    : impl_(std::make_unique<Impl>(channel, std::move(module_gauges), limits)) {
    impl_->routes();
}

LiveServer::~LiveServer() {
    // The thread must be done before the listener is closed, as it polls and accepts on that
    // socket.
    stop();
    if (impl_->listener != INVALID_SOCKET) {
        close_socket(impl_->listener);
    }
}

// Must come before start(), which needs the listener. Port 0 lets the system choose a free one,
// and the result is the port really in use.
int LiveServer::bind(int port) {
    // Leaves no half-open listener behind and always throws, so the code after a call to it is not
    // reached.
    const auto fail = [&] {
        if (impl_->listener != INVALID_SOCKET) {
            close_socket(impl_->listener);
            impl_->listener = INVALID_SOCKET;
        }
        throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" +
                                 std::to_string(port) +
                                 ": the port is taken by another program, or not allowed");
    };
    impl_->listener = ::socket(AF_INET, SOCK_STREAM, 0);
    if (impl_->listener == INVALID_SOCKET) {
        fail();
    }
    // The port is this session's alone: a second session on a taken port is
    // refused instead of sharing its connections with the first.
    int yes = 1;
#ifdef _WIN32
    setsockopt(impl_->listener, SOL_SOCKET, SO_EXCLUSIVEADDRUSE,
               reinterpret_cast<const char*>(&yes), sizeof yes);
#else
    // Here the option lets a new session take the port while old connections to it are still
    // winding down; a second listener is still refused.
    setsockopt(impl_->listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    // Only programs on this machine can connect.
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(impl_->listener, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(impl_->listener, 128) != 0 || !set_nonblocking(impl_->listener)) {
        fail();
    }
    socklen_t size = sizeof address;
    if (getsockname(impl_->listener, reinterpret_cast<sockaddr*>(&address), &size) != 0) {
        fail();
    }
    // Read back from the socket, since the port asked for may have been 0. our_host() and
    // address() depend on it.
    impl_->port = ntohs(address.sin_port);
    return impl_->port;
}

void LiveServer::start() {
#ifndef _WIN32
    // Ctrl-C is the frame thread's to see: the server's thread is started
    // with it blocked.
    sigset_t blocked;
    sigset_t before;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGINT);
    sigaddset(&blocked, SIGTERM);
    // A new thread inherits the signal mask of the one that starts it, so the signals are blocked
    // before the thread is made and the caller's mask is put back after. Blocking them inside the
    // new thread would leave a short gap.
    pthread_sigmask(SIG_BLOCK, &blocked, &before);
    impl_->thread = std::thread([this] { impl_->serve(); });
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
#else
    impl_->thread = std::thread([this] { impl_->serve(); });
#endif
}

void LiveServer::stop() {
    impl_->stopping = true;
    // True when the server was never started or has been stopped already, so the destructor can
    // call this again.
    if (!impl_->thread.joinable()) {
        return;
    }
    // The thread sees the request within one poll. It is joined once it has
    // finished; where a join is refused after a signal (seen under
    // qemu-user after Ctrl-C), the finished thread is let go instead.
    while (!impl_->finished) {
        std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
    }
    try {
        impl_->thread.join();
    } catch (const std::system_error&) {
        impl_->thread.detach();
    }
}

std::string LiveServer::address() const {
    // Gives the real port only after bind(); before that it is 0.
    return "http://" + std::string(kHost) + ":" + std::to_string(impl_->port) + "/";
}

}  // namespace deckhost
