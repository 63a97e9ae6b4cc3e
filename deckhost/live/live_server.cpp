// The HTTP side of a live session: see live_server.h.
//
// One thread polls the listening socket and every connection, all of them
// non-blocking. A connection's bytes are read as they come, in one pass,
// until its request is whole (http_framing.h), each part held to its limit
// and the whole to its time; the request is then answered at once by the
// routes (live_routes.h). An answer is sent a piece at a time: at most one
// piece of at most 64 KiB is made and sent for a connection in a turn of
// the loop, and the next is made only once the client has taken the last,
// so that a client that does not read costs at most one piece and a large
// answer (the recording, the event log) holds up no other client. A stream
// (/api/stream) stays with the thread, which sends it the latest frame
// whenever it has taken the last one. Every answer closes its connection,
// so that no idle connection is kept for a client.
#include "deckhost/live/live_server.h"

#include <algorithm>
#include <atomic>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "deckhost/live/live_routes.h"
#include "deckhost/platform/socket.h"

namespace deckhost {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* kHost = "127.0.0.1";
// The thread's longest sleep: how soon it sees stop() and feeds streams.
constexpr int kPollMs = 15;
// A stream sends a reader the latest frame at most this often.
constexpr auto kStreamEvery = std::chrono::milliseconds(33);
// With nothing new, a stream sends a comment this often, so that a reader
// that has gone is found.
constexpr auto kStreamIdle = std::chrono::milliseconds(1000);
// The most read from one connection in a turn.
constexpr size_t kMostReadPerTurn = 64 * 1024;
// The time a turn spends making pieces of answers, for all connections,
// beyond the first piece it makes: however many clients take large answers
// at once, a turn stays short, and the connections are taken from another
// one each turn so that none waits long.
constexpr auto kMakingPerTurn = std::chrono::milliseconds(5);

constexpr std::string_view kStreamHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nCache-Control: no-store\r\n"
    "Connection: close\r\n\r\n";

}  // namespace

struct LiveServer::Impl {
    struct Connection {
        enum class State { reading, answering, streaming };
        SocketHandle sock = kNoSocket;
        State state = State::reading;
        bool closed = false;
        Clock::time_point opened;
        Clock::time_point deadline;
        // Reading: every byte of the request so far, and where its reading
        // stands.
        std::string in;
        RequestScan scan;
        bool continued = false;  // "100 Continue" sent
        // Writing: the piece being sent, and what makes the next ones.
        std::shared_ptr<const std::string> out;
        size_t sent = 0;
        std::unique_ptr<AnswerSource> source;
        bool chunked = false;
        size_t pieces = 0;         // made so far
        bool wants_piece = false;  // its client has taken the last one
        // Streaming: the last publication and log entry sent.
        uint64_t serial = 0;
        uint64_t log = 0;
        Clock::time_point last_sent;
        Clock::time_point last_taken;
        bool ended_sent = false;

        bool unsent() const { return out && sent < out->size(); }
    };

    // The last stream message made, and what it was made from: readers that
    // have taken the same entries get the same message, made once.
    struct Cached {
        std::shared_ptr<const std::string> text;
        uint64_t serial = 0;
        uint64_t log_from = 0;
        uint64_t log_to = 0;
        bool ended = false;
    };

    Impl(LiveChannel& channel_, std::vector<std::string> module_gauges, ServerLimits limits_)
        : channel(channel_), routes(channel_, std::move(module_gauges)), limits(limits_) {}

    LiveChannel& channel;
    LiveRoutes routes;
    ServerLimits limits;
    SocketHandle listener = kNoSocket;
    int port = 0;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::atomic<bool> finished{false};
    std::vector<Connection> connections;
    size_t open = 0;  // connections not closed, streams among them
    size_t streams = 0;
    size_t first = 0;  // the connection this turn starts at
    Cached cached;

    void serve();
    void accept_all(Clock::time_point now);
    void read_from(Connection& c, Clock::time_point now);
    void take_request(Connection& c, Clock::time_point now);
    void send_to(Connection& c, Clock::time_point now);
    void feed_stream(Connection& c, Clock::time_point now);
    void make_pieces(Clock::time_point now);
    void answer_with(Connection& c, std::string bytes, Clock::time_point now);
    void close(Connection& c);
};

void LiveServer::Impl::close(Connection& c) {
    if (!c.closed) {
        if (c.state == Connection::State::streaming) {
            --streams;
        }
        --open;
        close_socket(c.sock);
        c.closed = true;
        c.in = std::string();
        c.scan = RequestScan();
        c.out.reset();
        c.source.reset();
    }
}

void LiveServer::Impl::answer_with(Connection& c, std::string bytes, Clock::time_point now) {
    c.state = Connection::State::answering;
    c.in = std::string();
    c.scan = RequestScan();
    c.out = std::make_shared<const std::string>(std::move(bytes));
    c.sent = 0;
    c.deadline = now + limits.answer_time;
    send_to(c, now);
}

void LiveServer::Impl::accept_all(Clock::time_point now) {
    for (;;) {
        const SocketHandle sock = accept_connection(listener);
        if (sock == kNoSocket) {
            return;
        }
        if (open >= limits.max_connections) {
            // The oldest request still coming in gives way; with none, the
            // newcomer is turned away.
            Connection* oldest = nullptr;
            for (Connection& c : connections) {
                if (!c.closed && c.state == Connection::State::reading &&
                    (oldest == nullptr || c.opened < oldest->opened)) {
                    oldest = &c;
                }
            }
            if (oldest == nullptr) {
                const std::string busy = plain_answer(503, "refused: too many connections");
                send_some(sock, busy.data(), busy.size());
                close_socket(sock);
                continue;
            }
            close(*oldest);
        }
        Connection c;
        c.sock = sock;
        c.opened = now;
        c.deadline = now + limits.request_time;
        connections.push_back(std::move(c));
        ++open;
    }
}

void LiveServer::Impl::read_from(Connection& c, Clock::time_point now) {
    char buffer[8192];
    for (size_t read = 0; read < kMostReadPerTurn;) {
        const SocketIo got = receive_some(c.sock, buffer, sizeof buffer);
        if (got.closed) {
            close(c);  // the client has gone, or half-closed before its request was whole
            return;
        }
        if (got.waiting) {
            return;
        }
        read += got.count;
        if (c.state != Connection::State::reading) {
            continue;  // bytes after the request, or from a stream reader: not read
        }
        c.in.append(buffer, got.count);
        scan_request(c.in, c.scan, limits.request);
        if (c.scan.stage == RequestScan::Stage::refused) {
            answer_with(c, plain_answer(c.scan.status, c.scan.reason), now);
            return;
        }
        if (c.scan.stage == RequestScan::Stage::complete) {
            take_request(c, now);
            return;
        }
        // A client that waits for leave to send its body gets it as soon as
        // its head is accepted.
        if (c.scan.head_read() && c.scan.head.expects_continue() && !c.continued) {
            c.continued = true;
            c.out = std::make_shared<const std::string>(kContinue);
            c.sent = 0;
            send_to(c, now);
            if (c.closed) {
                return;
            }
        }
    }
}

void LiveServer::Impl::take_request(Connection& c, Clock::time_point now) {
    const RequestHead head = std::move(c.scan.head);
    const std::string body = std::move(c.scan.body);
    c.in = std::string();
    c.scan = RequestScan();
    Answer answer = routes.answer(head, body, OriginPolicy(port));
    const bool head_only = head.method == "HEAD";
    if (answer.stream && head_only) {
        answer_with(c, std::string(kStreamHead), now);
        return;
    }
    if (answer.stream) {
        if (streams >= limits.max_streams) {
            answer_with(c,
                        plain_answer(503, "refused: " + std::to_string(limits.max_streams) +
                                              " streams are open already"),
                        now);
            return;
        }
        c.state = Connection::State::streaming;
        ++streams;
        c.out = std::make_shared<const std::string>(kStreamHead);
        c.sent = 0;
        c.log = 0;  // the first message says how much of the log it leaves out
        c.last_taken = now;
        send_to(c, now);
        return;
    }
    const std::optional<size_t> length =
        answer.source ? answer.length : std::optional<size_t>(answer.body.size());
    std::string bytes =
        answer_head(answer.status, answer.content_type, length, head.http10, answer.headers);
    if (!head_only) {
        bytes += answer.body;
        c.source = std::move(answer.source);
        c.chunked = c.source && !length && !head.http10;
    }
    answer_with(c, std::move(bytes), now);
}

void LiveServer::Impl::send_to(Connection& c, Clock::time_point now) {
    // At most a piece's bytes sent in a turn; the next piece of an answer
    // is made by make_pieces() once the client has taken this one.
    size_t budget = kAnswerPiece;
    while (!c.closed && c.unsent()) {
        if (budget == 0) {
            return;  // the rest in the next turn
        }
        const size_t size = std::min(c.out->size() - c.sent, budget);
        const SocketIo put = send_some(c.sock, c.out->data() + c.sent, size);
        if (put.closed) {
            close(c);
            return;
        }
        if (put.waiting) {
            return;
        }
        c.sent += put.count;
        budget -= put.count;
    }
    if (!c.closed && !c.unsent() && c.source) {
        c.wants_piece = true;
        c.deadline = now + limits.answer_time;  // the client took the piece before
        return;
    }
    if (c.closed || c.unsent() || c.source) {
        return;
    }
    c.out.reset();
    c.sent = 0;
    if (c.state == Connection::State::answering) {
        close(c);
    } else if (c.state == Connection::State::streaming) {
        c.last_taken = now;
        if (c.ended_sent) {
            close(c);
        }
    }
}

void LiveServer::Impl::make_pieces(Clock::time_point now) {
    std::vector<Connection*> waiting;
    const size_t count = connections.size();
    for (size_t k = 0; k < count; ++k) {
        Connection& c = connections[(first + k) % count];
        if (!c.closed && c.wants_piece && c.source) {
            waiting.push_back(&c);
        }
    }
    // The answers that have had the fewest pieces first: a page of the log
    // or a file of the page never waits behind a long download.
    std::stable_sort(waiting.begin(), waiting.end(), [](const Connection* a, const Connection* b) {
        return a->pieces < b->pieces;
    });
    const Clock::time_point until = Clock::now() + kMakingPerTurn;
    for (Connection* c : waiting) {
        std::string piece;
        const bool more = c->source->next(piece);
        std::string framed = c->chunked ? body_chunk(piece) : std::move(piece);
        if (!more) {
            c->source.reset();
            if (c->chunked) {
                framed += kLastChunk;
            }
        }
        c->out = std::make_shared<const std::string>(std::move(framed));
        c->sent = 0;
        c->wants_piece = false;
        ++c->pieces;
        send_to(*c, now);
        if (Clock::now() >= until) {
            break;  // the others in the next turn
        }
    }
}

void LiveServer::Impl::feed_stream(Connection& c, Clock::time_point now) {
    if (c.unsent()) {
        if (now - c.last_taken > limits.stream_stall) {
            close(c);  // a reader that takes nothing
        }
        return;
    }
    if (now - c.last_sent < kStreamEvery) {
        return;
    }
    const Publication latest = channel.latest();
    if (latest.serial > c.serial && latest.state) {
        if (!cached.text || cached.serial != latest.serial || cached.log_from != c.log) {
            // A reader further behind than a message may carry is sent a
            // gap and the latest state; it fetches what it wants of the
            // gap with GET /api/log.
            const uint64_t total = channel.log_size();
            std::string log;
            std::optional<LogGap> gap;
            uint64_t to = c.log;
            if (total > c.log + kStreamLogMost) {
                gap = LogGap{c.log, total};
                to = total;
            } else {
                uint64_t ignored = 0;
                const std::vector<LogEntry> entries =
                    channel.log_since(c.log, &ignored, kStreamLogMost);
                log = log_entries_text(entries, c.log);
                to = c.log + entries.size();
            }
            cached.text =
                std::make_shared<const std::string>(stream_message(*latest.state, log, gap));
            cached.serial = latest.serial;
            cached.log_from = c.log;
            cached.log_to = to;
            cached.ended = channel.ended() && latest.serial == channel.latest().serial;
        }
        c.out = cached.text;
        c.log = cached.log_to;
        c.serial = latest.serial;
        c.ended_sent = cached.ended;
    } else if (now - c.last_sent >= kStreamIdle) {
        static const auto idle = std::make_shared<const std::string>(": idle\n\n");
        c.out = idle;
    } else {
        return;
    }
    c.last_sent = now;
    c.sent = 0;
    send_to(c, now);
}

void LiveServer::Impl::serve() {
    std::vector<PolledSocket> polled;
    while (!stopping.load()) {
        polled.clear();
        polled.push_back({listener, false});
        bool pieces_due = false;  // left for this turn by the last one
        for (const Connection& c : connections) {
            polled.push_back({c.sock, c.unsent()});
            pieces_due = pieces_due || c.wants_piece;
        }
        if (!poll_sockets(polled, pieces_due ? 0 : kPollMs)) {
            std::this_thread::sleep_for(std::chrono::milliseconds(kPollMs));
            continue;
        }
        const Clock::time_point now = Clock::now();
        const size_t count = connections.size();
        first = count == 0 ? 0 : (first + 1) % count;
        for (size_t k = 0; k < count; ++k) {
            const size_t i = (first + k) % count;
            Connection& c = connections[i];
            const PolledSocket& p = polled[i + 1];
            if (c.closed) {
                continue;  // given way to a newcomer in the last turn
            }
            if (p.readable) {
                read_from(c, now);
            }
            if (!c.closed && p.writable) {
                send_to(c, now);
            }
            if (c.closed) {
                continue;
            }
            if (c.state == Connection::State::streaming) {
                feed_stream(c, now);
            } else if (now > c.deadline && !c.wants_piece) {
                // (A client whose next piece is still to be made waits on
                // the server, not the server on it.)
                if (c.state == Connection::State::reading) {
                    // Too slow: told so if it can be told at once, then dropped.
                    const std::string late =
                        plain_answer(408, "refused: the request took longer than " +
                                              std::to_string(limits.request_time.count()) + " ms");
                    send_some(c.sock, late.data(), late.size());
                }
                close(c);
            }
        }
        make_pieces(now);
        // The slots of connections closed in this turn are free for those
        // waiting to be accepted.
        connections.erase(std::remove_if(connections.begin(), connections.end(),
                                         [](const Connection& c) { return c.closed; }),
                          connections.end());
        if (polled[0].readable) {
            accept_all(now);
            connections.erase(std::remove_if(connections.begin(), connections.end(),
                                             [](const Connection& c) { return c.closed; }),
                              connections.end());
        }
    }
    for (Connection& c : connections) {
        close(c);
    }
    connections.clear();
    finished = true;
}

LiveServer::LiveServer(LiveChannel& channel, std::vector<std::string> module_gauges,
                       ServerLimits limits)
    : impl_(std::make_unique<Impl>(channel, std::move(module_gauges), limits)) {}

LiveServer::~LiveServer() {
    stop();
    close_socket(impl_->listener);
}

int LiveServer::bind(int port) {
    close_socket(impl_->listener);
    impl_->listener = listen_on_loopback(port, &impl_->port);
    if (impl_->listener == kNoSocket) {
        throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" +
                                 std::to_string(port) +
                                 ": the port is taken by another program, or not allowed");
    }
    return impl_->port;
}

void LiveServer::start() {
    // Ctrl-C is the frame thread's to see.
    impl_->thread = start_thread_without_signals([this] { impl_->serve(); });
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
