// What the live session's server answers, apart from how it reads and
// writes: the origin policy (which pages and scripts may reach the
// session), every route of the HTTP interface, and the stream's messages.
// A route answers at once; an answer that grows with the session (the
// event log, the recording, the strip chart's history) comes with a source
// that makes its body in pieces as the client takes them, so that no
// answer is ever made whole. docs/live.md describes the routes.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "deckhost/live/http_framing.h"
#include "deckhost/live/live_channel.h"

namespace deckhost {

// The most a piece of an answer holds: what the server makes and sends
// for one connection in one turn of its loop.
constexpr size_t kAnswerPiece = 64 * 1024;
// The event-log entries GET /api/log gives when asked for no `limit`, and
// the most it gives whatever the limit.
constexpr size_t kLogPage = 2000;
constexpr size_t kMostLogPage = 10000;
// The most log entries a stream message carries: a reader further behind
// gets a gap instead (see stream_message()).
constexpr size_t kStreamLogMost = 256;

// A body made in pieces.
class AnswerSource {
  public:
    virtual ~AnswerSource() = default;
    // Appends the next piece, at most kAnswerPiece bytes, to `out`; false
    // once the body is whole (with or without a last piece appended).
    virtual bool next(std::string& out) = 0;
};

struct Answer {
    int status = 200;
    std::string content_type;
    Headers headers;
    std::string body;                      // the body, when it is small
    std::unique_ptr<AnswerSource> source;  // or made in pieces
    std::optional<size_t> length;          // of a source's body, when known
    bool stream = false;                   // GET /api/stream: the server takes it on
};

// Only this address's own pages and local scripts: a page of another site
// or of another port here, or another name for this address (DNS
// rebinding), is refused, whatever it asks. The refusal's line, or nothing.
class OriginPolicy {
  public:
    explicit OriginPolicy(int port) : port_(port) {}
    std::optional<std::string> refusal(const RequestHead& head) const;

  private:
    bool our_host(const std::string& host) const;
    int port_;
};

class LiveRoutes {
  public:
    LiveRoutes(LiveChannel& channel, std::vector<std::string> module_gauges)
        : channel_(channel), module_gauges_(std::move(module_gauges)) {}

    // The answer to a whole request, origin policy included. Range and the
    // conditional headers are not read: an answer is always whole.
    Answer answer(const RequestHead& head, const std::string& body, const OriginPolicy& policy);

  private:
    Answer log_page(const RequestHead& head);
    Answer recording();
    Answer history();

    LiveChannel& channel_;
    std::vector<std::string> module_gauges_;
};

// The log entries as the page lists them, numbered from `first`, as a JSON
// array's elements (without brackets).
std::string log_entries_text(const std::vector<LogEntry>& entries, uint64_t first);

// A stream message: the frame's state (a JSON object's text) with its
// "log" (log_entries_text's elements) and, for a reader that fell behind by
// more than kStreamLogMost entries, a "gap": the entries from `gap_from`
// up to `gap_to` left out, for the reader to fetch with GET /api/log.
// Throws std::logic_error when `state` is not an object's text.
struct LogGap {
    uint64_t from;
    uint64_t to;
};
std::string stream_message(const std::string& state, const std::string& log,
                           std::optional<LogGap> gap);

}  // namespace deckhost
