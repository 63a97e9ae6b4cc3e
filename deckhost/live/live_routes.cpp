// The routes of the live session's server: see live_routes.h.
#include "deckhost/live/live_routes.h"

#include <algorithm>
#include <stdexcept>

#include "deckhost/live/action_request.h"
#include "deckhost/live/page_files.h"
#include "deckhost/live/page_state.h"
#include "deckhost/text/text.h"

namespace deckhost {

namespace {

// Turns a parsed request into an Answer, checking the origin policy before any route runs. Small
// answers carry their text in body. The others carry an AnswerSource, which the server's loop
// calls later, one piece at a time, so a source has to own or outlive-check nothing but the
// channel it refers to. PiecedSource does the cutting into pieces, and its subclasses only supply
// the next part of their text. The log and stream texts share log_entries_text, so an entry looks
// the same whichever way a client gets it.
constexpr const char* kJson = "application/json";
constexpr const char* kHost = "127.0.0.1";
// Log entries and recording steps are read from the channel this many at a
// time, each read a short hold of its lock.
constexpr size_t kBatch = 256;

// Sent with the JSON answers and the page's files, so that a browser asks again instead of showing
// a stored copy of a session that has since moved on.
const Headers kNoStore = {{"Cache-Control", "no-store"}};

// The line goes out as plain text ending in a newline. Callers that need a header, such as Allow
// with a 405, set it on the answer afterwards.
Answer refused(int status, const std::string& line) {
    Answer out;
    out.status = status;
    out.content_type = "text/plain; charset=utf-8";
    out.body = line + "\n";
    return out;
}

Answer json_answer(std::string text) {
    Answer out;
    out.content_type = kJson;
    out.headers = kNoStore;
    out.body = std::move(text);
    return out;
}

// A body made by make() in parts of any size, handed on in pieces of at
// most kAnswerPiece bytes.
class PiecedSource : public AnswerSource {
  public:
    bool next(std::string& out) final {
        // Parts are gathered until a full piece is pending or make() has nothing more. A part may
        // overshoot the piece; the rest stays in pending_ for the next call, so a subclass need
        // not count bytes.
        while (!done_ && pending_.size() < kAnswerPiece) {
            done_ = !make(pending_);
        }
        const size_t n = std::min(pending_.size(), kAnswerPiece);
        out.append(pending_, 0, n);
        pending_.erase(0, n);
        // False comes together with the last bytes, not after them. A text of 100000 bytes gives
        // 65536 with true, then 34464 with false, so a caller has to send what was appended even
        // when told there is no more.
        return !(done_ && pending_.empty());
    }

  protected:
    // Appends the next part; false once there is nothing more.
    virtual bool make(std::string& out) = 0;

  private:
    std::string pending_;
    bool done_ = false;
};

// A text held elsewhere (a page file, the final recording), sent as it is.
class SliceSource : public PiecedSource {
  public:
    SliceSource(std::shared_ptr<const void> owner, std::string_view text)
        : owner_(std::move(owner)), text_(text) {}

  protected:
    bool make(std::string& out) override {
        // Never runs past the end: an empty text appends nothing and finishes on the first call.
        const size_t n = std::min(text_.size() - at_, kAnswerPiece);
        out.append(text_.substr(at_, n));
        at_ += n;
        return at_ < text_.size();
    }

  private:
    std::shared_ptr<const void> owner_;  // keeps the text alive
    std::string_view text_;
    size_t at_ = 0;
};

// The length is known before any piece is made, so the server can announce it and need not send
// the body in chunks. A null owner is for text that lives as long as the program.
Answer slice_answer(std::shared_ptr<const void> owner, std::string_view text,
                    std::string content_type, Headers headers) {
    Answer out;
    out.content_type = std::move(content_type);
    out.headers = std::move(headers);
    out.length = text.size();
    out.source = std::make_unique<SliceSource>(std::move(owner), text);
    return out;
}

// A page of the event log: {"total", "since", "next", "log"}.
class LogSource : public PiecedSource {
  public:
    LogSource(const LiveChannel& channel, uint64_t since, uint64_t next, uint64_t total)
        : channel_(channel), at_(since), next_(next) {
        // The head states a range fixed when the request was answered. Entries logged while the
        // pieces go out are not added, so "next" stays the right place for the client to go on
        // from.
        head_ = "{\"total\":" + std::to_string(total) + ",\"since\":" + std::to_string(since) +
                ",\"next\":" + std::to_string(next) + ",\"log\":[";
    }

  protected:
    bool make(std::string& out) override {
        if (!head_.empty()) {
            out += head_;
            head_.clear();
        }
        if (at_ < next_) {
            uint64_t total = 0;
            // Each read asks for no more than is left of the range: from 0 to 600 the reads ask
            // for 256, 256 and 88 entries.
            const std::vector<LogEntry> entries = channel_.log_since(
                at_, &total, static_cast<size_t>(std::min<uint64_t>(kBatch, next_ - at_)));
            // An empty read falls through to the closing brackets, so the loop in next() cannot go
            // round forever and the text still ends as valid JSON.
            if (!entries.empty()) {
                out += (first_ ? "" : ",") + log_entries_text(entries, at_);
                first_ = false;
                at_ += entries.size();
                return true;
            }
        }
        out += "]}";
        return false;
    }

  private:
    // A reference, used long after the route has returned: the channel has to outlive every answer
    // still being sent.
    const LiveChannel& channel_;
    std::string head_;
    uint64_t at_;
    uint64_t next_;
    bool first_ = true;
};

// The recording so far, its steps read from the channel as they are sent.
class RecordingSource : public PiecedSource {
  public:
    RecordingSource(const LiveChannel& channel, LiveChannel::RecordingParts parts)
        : writer_(channel, std::move(parts)) {}

  protected:
    bool make(std::string& out) override { return writer_.next(out, kAnswerPiece); }

  private:
    RecordingWriter writer_;
};

// The strip chart's rows, as they were when asked for.
class HistorySource : public PiecedSource {
  public:
    explicit HistorySource(std::vector<ChartRow> rows) : rows_(std::move(rows)) {}

  protected:
    bool make(std::string& out) override {
        // The first call always moves at_ past 0 when there are rows, so the bracket is written
        // once. With no rows, this same call also closes the array, giving "[]".
        if (at_ == 0) {
            out += "[";
        }
        const size_t end = std::min(rows_.size(), at_ + kBatch);
        for (; at_ < end; ++at_) {
            out += (at_ == 0 ? "" : ",") + nlohmann::json(rows_[at_]).dump();
        }
        if (at_ < rows_.size()) {
            return true;
        }
        out += "]";
        return false;
    }

  private:
    std::vector<ChartRow> rows_;
    size_t at_ = 0;
};

// A whole number of a query, or a refusal's line.
std::optional<std::string> read_count(const RequestHead& head, const char* name, uint64_t* out) {
    const std::optional<std::string> text = query_value(head.query, name);
    if (!text) {
        return std::nullopt;
    }
    // Digits only, so signs and spaces are refused. Nineteen digits is the longest length that
    // always fits: 9999999999999999999 is below the 64-bit limit of 18446744073709551615, so
    // stoull cannot throw here.
    if (text->empty() || text->size() > 19 ||
        text->find_first_not_of("0123456789") != std::string::npos) {
        return std::string(name) + ": not a whole number: " + printable(*text);
    }
    *out = std::stoull(*text);
    return std::nullopt;
}

}  // namespace

// The port is part of the comparison, so a Host without one does not match.
bool OriginPolicy::our_host(const std::string& host) const {
    const std::string port_text = ":" + std::to_string(port_);
    return host == kHost + port_text || host == "localhost" + port_text;
}

std::optional<std::string> OriginPolicy::refusal(const RequestHead& head) const {
    // A missing Host is read as empty and refused.
    if (!our_host(head.header("host").value_or(""))) {
        return "refused: the Host is not this server's address";
    }
    const std::string scheme = "http://";
    if (const auto origin = head.header("origin");
        origin && !(origin->compare(0, scheme.size(), scheme) == 0 &&
                    our_host(origin->substr(scheme.size())))) {
        return "refused: the request comes from another site's page";
    }
    // "none" is what a browser sends for an address the user opened directly. "same-site" is
    // refused because a page on another port of this machine counts as that.
    if (const auto site = head.header("sec-fetch-site");
        site && *site != "same-origin" && *site != "none") {
        return "refused: the request comes from another site's page";
    }
    return std::nullopt;
}

std::string log_entries_text(const std::vector<LogEntry>& entries, uint64_t first) {
    std::string out;
    uint64_t index = first;
    for (const LogEntry& entry : entries) {
        // The index still equals first only for the first entry, so the comma goes between entries
        // and not before them. Two entries from 7 are numbered 7 and 8.
        if (index != first) {
            out += ",";
        }
        out += event_entry(index++, entry.frame,
                           entry.by_module ? EventSender::module : EventSender::scenario, entry.id,
                           entry.value)
                   .dump();
    }
    return out;
}

std::string stream_message(const std::string& state, const std::string& log,
                           std::optional<LogGap> gap) {
    // The state's members, then the message's own: the state is an object
    // made by the session, its text checked for the braces it is cut at.
    if (state.size() < 2 || state.front() != '{' || state.back() != '}') {
        throw std::logic_error("a frame's state is not a JSON object's text");
    }
    // Tells whether a comma is needed: {"a":1} becomes {"a":1,"log":[...]}, while "{ }" has only
    // its closing brace after the blanks and takes "log" without one.
    const bool members = state.find_first_not_of(" \t\r\n", 1) != state.size() - 1;
    std::string out = "event: frame\ndata: ";
    out.append(state, 0, state.size() - 1);
    out += members ? ",\"log\":[" : "\"log\":[";
    out += log;
    out += "]";
    // The gap is half open: from 10 to 500 means entries 10 to 499 were left out, and 500 is the
    // next one to come.
    if (gap) {
        out += ",\"gap\":{\"from\":" + std::to_string(gap->from) +
               ",\"to\":" + std::to_string(gap->to) + "}";
    }
    // The blank line ends the event; without it the reader would go on waiting for more of the
    // message.
    out += "}\n\n";
    return out;
}

Answer LiveRoutes::answer(const RequestHead& head, const std::string& body,
                          const OriginPolicy& policy) {
    if (const auto refusal = policy.refusal(head)) {
        return refused(403, *refusal);
    }
    const std::string& path = head.path;
    const bool get = head.method == "GET" || head.method == "HEAD";
    const bool post = head.method == "POST";
    // These two paths are handled before the general method check, so that a GET to them is told
    // to use POST.
    if (path == "/api/action" || path == "/api/control") {
        if (!post) {
            Answer out = refused(405, "refused: " + path + " takes POST");
            out.headers = {{"Allow", "POST"}};
            return out;
        }
        // Only ActionRefused becomes a 400; any other exception passes through to the caller.
        try {
            if (path == "/api/action") {
                const std::optional<uint64_t> taken =
                    channel_.queue_action(read_action(body, module_gauges_));
                return taken ? json_answer("{\"queued\":" + std::to_string(*taken) + "}")
                             : refused(409, "the session has ended");
            }
            return channel_.queue_control(read_control(body))
                       ? json_answer("{\"ok\":true}")
                       : refused(409, "the session has ended");
        } catch (const ActionRefused& refusal) {
            return refused(400, refusal.what());
        }
    }
    if (!get) {
        Answer out = refused(405, "refused: " + printable(head.method) + " is not answered here");
        out.headers = {{"Allow", "GET, HEAD, POST"}};
        return out;
    }
    if (path == "/api/stream") {
        Answer out;
        out.stream = true;
        return out;
    }
    if (path == "/api/state") {
        const Publication latest = channel_.latest();
        // Before the first frame is published there is no state, and the client gets an empty
        // object.
        return json_answer(latest.state ? *latest.state : "{}");
    }
    if (path == "/api/log") {
        return log_page(head);
    }
    if (path == "/api/tables") {
        // Built on the first request and kept for the life of the program.
        static const std::string tables = page_tables().dump();
        return json_answer(tables);
    }
    if (path == "/api/history") {
        return history();
    }
    if (path == "/api/recording") {
        return recording();
    }
    // The page: every file built in, by its name; "/" is index.html. Only
    // the built-in files are served: a request's path is looked up among
    // them and never reaches the file system.
    const std::string name = path.substr(1);
    const PageFile* file = name.find('/') == std::string::npos
                               ? find_page_file(name.empty() ? "index.html" : name)
                               : nullptr;
    if (file == nullptr) {
        return refused(404, name.empty() ? "this deckhost was built without its page"
                                         : "no such file: " + printable(name));
    }
    return slice_answer(nullptr, file->content, std::string(file->content_type), kNoStore);
}

Answer LiveRoutes::log_page(const RequestHead& head) {
    uint64_t since = 0;
    uint64_t limit = kLogPage;
    for (const auto& [name, value] :
         {std::pair<const char*, uint64_t*>{"since", &since}, {"limit", &limit}}) {
        if (const auto refusal = read_count(head, name, value)) {
            return refused(400, *refusal);
        }
    }
    // A larger limit is cut down silently, not refused; the client sees from "next" how far the
    // page went.
    limit = std::min<uint64_t>(limit, kMostLogPage);
    const uint64_t total = channel_.log_size();
    const uint64_t first = std::min(since, total);
    // Adding the smaller of the limit and what remains cannot overflow. With 5000 entries, since
    // 4500 and limit 2000 give next 5000; a since beyond the end gives an empty page.
    const uint64_t next = first + std::min(limit, total - first);
    Answer out;
    out.content_type = kJson;
    out.headers = kNoStore;
    out.source = std::make_unique<LogSource>(channel_, first, next, total);
    return out;
}

Answer LiveRoutes::recording() {
    std::optional<LiveChannel::RecordingParts> parts = channel_.recording_parts();
    if (!parts) {
        return refused(503, "the recording is not ready yet");
    }
    Headers headers = kNoStore;
    headers.emplace_back("Content-Disposition", "attachment; filename=\"live-recording.json\"");
    // A finished recording is sent from the shared text, with its length; until then the answer is
    // written from the channel as it goes, its length unknown.
    if (parts->final_text) {
        const std::string_view text = *parts->final_text;
        return slice_answer(parts->final_text, text, kJson, std::move(headers));
    }
    Answer out;
    out.content_type = kJson;
    out.headers = std::move(headers);
    out.source = std::make_unique<RecordingSource>(channel_, std::move(*parts));
    return out;
}

Answer LiveRoutes::history() {
    Answer out;
    out.content_type = kJson;
    out.headers = kNoStore;
    out.source = std::make_unique<HistorySource>(channel_.chart());
    return out;
}

}  // namespace deckhost
