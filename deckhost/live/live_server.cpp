// The HTTP side of a live session: see live_server.h.
#include "deckhost/live/live_server.h"

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <stdexcept>

#include "deckhost/drive/frame_state.h"
#include "deckhost/drive/text.h"
#include "deckhost/live/page_files.h"

namespace deckhost {

namespace {

constexpr const char* kHost = "127.0.0.1";
// A stream sends a slow reader the latest frame at most this often.
constexpr auto kStreamEvery = std::chrono::milliseconds(33);
// With nothing new, a stream sends a comment this often, so that a reader
// that has gone is found.
constexpr auto kStreamIdle = std::chrono::milliseconds(1000);
// The event-log entries a new stream starts with.
constexpr uint64_t kStreamBacklog = 2000;
constexpr size_t kMaxBody = 64 * 1024;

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
    res.set_header("Cache-Control", "no-store");
    res.set_content(text, "application/json");
}

}  // namespace

struct LiveServer::Impl {
    LiveChannel& channel;
    std::vector<std::string> module_gauges;
    httplib::Server server;
    std::thread thread;
    int port = 0;
    std::atomic<bool> stopping{false};

    Impl(LiveChannel& c, std::vector<std::string> gauges)
        : channel(c), module_gauges(std::move(gauges)) {}

    // The Host a browser sends for this server, and the Origin of its page.
    bool our_host(const std::string& host) const {
        const std::string port_text = ":" + std::to_string(port);
        return host == kHost + port_text || host == "localhost" + port_text;
    }
    bool our_origin(const std::string& origin) const {
        const std::string scheme = "http://";
        return origin.compare(0, scheme.size(), scheme) == 0 &&
               our_host(origin.substr(scheme.size()));
    }

    void routes();
    void stream(const httplib::Request& req, httplib::Response& res);
};

void LiveServer::Impl::routes() {
    // The port is this session's alone: without the library's default
    // SO_REUSEPORT, a second session on a taken port is refused instead of
    // sharing its connections with the first.
    server.set_socket_options([](socket_t sock) {
        int yes = 1;
#ifdef _WIN32
        setsockopt(sock, SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&yes),
                   sizeof yes);
#else
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
#endif
    });
    server.set_payload_max_length(kMaxBody);
    server.new_task_queue = [] { return new httplib::ThreadPool(16); };
    // Only this address's own pages and local scripts: a page of another
    // site, or another name for this address (DNS rebinding), is refused.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
        if (!our_host(req.get_header_value("Host"))) {
            refuse(res, 403, "refused: the Host is not this server's address");
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method == "POST" && req.has_header("Origin") &&
            !our_origin(req.get_header_value("Origin"))) {
            refuse(res, 403, "refused: the request comes from another site's page");
            return httplib::Server::HandlerResponse::Handled;
        }
        return httplib::Server::HandlerResponse::Unhandled;
    });

    auto page = [](const std::string& name) {
        return [name](const httplib::Request&, httplib::Response& res) {
            const PageFile* file = find_page_file(name);
            if (file == nullptr) {
                refuse(res, 404, "this deckhost was built without its page");
                return;
            }
            res.set_header("Cache-Control", "no-store");
            res.set_content(std::string(file->content), std::string(file->content_type).c_str());
        };
    };
    server.Get("/", page("index.html"));
    server.Get("/live.css", page("live.css"));
    server.Get("/live.js", page("live.js"));

    server.Post("/api/action", [this](const httplib::Request& req, httplib::Response& res) {
        try {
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
    server.Post("/api/control", [this](const httplib::Request& req, httplib::Response& res) {
        try {
            if (!channel.queue_control(read_control(req.body))) {
                refuse(res, 409, "the session has ended");
                return;
            }
            answer_json(res, "{\"ok\":true}");
        } catch (const ActionRefused& refused) {
            refuse(res, 400, refused.what());
        }
    });
    server.Get("/api/state", [this](const httplib::Request&, httplib::Response& res) {
        const Publication latest = channel.latest();
        answer_json(res, latest.state ? *latest.state : "{}");
    });
    server.Get("/api/log", [this](const httplib::Request& req, httplib::Response& res) {
        uint64_t since = 0;
        if (req.has_param("since")) {
            const std::string text = req.get_param_value("since");
            try {
                size_t used = 0;
                since = std::stoull(text, &used);
                if (used != text.size() || text.empty() || text[0] == '-') {
                    throw std::invalid_argument(text);
                }
            } catch (const std::exception&) {
                refuse(res, 400, "since: not a whole number: " + printable(text));
                return;
            }
        }
        uint64_t total = 0;
        const std::vector<LogEntry> entries = channel.log_since(since, &total);
        answer_json(res,
                    nlohmann::json{{"total", total}, {"log", log_json(entries, since)}}.dump());
    });
    server.Get("/api/history", [this](const httplib::Request&, httplib::Response& res) {
        nlohmann::json rows = nlohmann::json::array();
        for (const ChartRow& row : channel.chart()) {
            rows.push_back(row);
        }
        answer_json(res, rows.dump());
    });
    server.Get("/api/recording", [this](const httplib::Request&, httplib::Response& res) {
        const std::optional<std::string> recording =
            channel.recording(std::chrono::milliseconds(5000));
        if (!recording) {
            refuse(res, 503, "the recording could not be made: the session did not answer");
            return;
        }
        res.set_header("Content-Disposition", "attachment; filename=\"live-recording.json\"");
        answer_json(res, *recording);
    });
    server.Get("/api/stream",
               [this](const httplib::Request& req, httplib::Response& res) { stream(req, res); });
}

void LiveServer::Impl::stream(const httplib::Request&, httplib::Response& res) {
    struct Cursor {
        uint64_t serial = 0;
        uint64_t log = 0;
        std::chrono::steady_clock::time_point last_sent{};
        bool ended_sent = false;
    };
    auto cursor = std::make_shared<Cursor>();
    const uint64_t total = channel.log_size();
    cursor->log = total > kStreamBacklog ? total - kStreamBacklog : 0;
    res.set_header("Cache-Control", "no-store");
    res.set_chunked_content_provider(
        "text/event-stream", [this, cursor](size_t, httplib::DataSink& sink) {
            if (stopping.load() || cursor->ended_sent) {
                sink.done();
                return true;
            }
            // A slow reader gets the latest frame, no more often than this.
            const auto since_last = std::chrono::steady_clock::now() - cursor->last_sent;
            if (since_last < kStreamEvery) {
                std::this_thread::sleep_for(kStreamEvery - since_last);
            }
            const Publication latest = channel.wait_newer(
                cursor->serial, std::chrono::duration_cast<std::chrono::milliseconds>(kStreamIdle));
            std::string message;
            if (latest.serial > cursor->serial && latest.state) {
                uint64_t log_total = 0;
                const std::vector<LogEntry> entries = channel.log_since(cursor->log, &log_total);
                std::string state = *latest.state;
                state.pop_back();  // its closing brace
                state += ",\"log\":" + log_json(entries, cursor->log).dump() + "}";
                cursor->log = log_total;
                cursor->serial = latest.serial;
                message = "event: frame\ndata: " + state + "\n\n";
                cursor->ended_sent = channel.ended() && latest.serial == channel.latest().serial;
            } else {
                message = ": idle\n\n";
            }
            cursor->last_sent = std::chrono::steady_clock::now();
            return sink.write(message.data(), message.size());
        });
}

LiveServer::LiveServer(LiveChannel& channel, std::vector<std::string> module_gauges)
    : impl_(std::make_unique<Impl>(channel, std::move(module_gauges))) {
    impl_->routes();
}

LiveServer::~LiveServer() {
    stop();
}

int LiveServer::bind(int port) {
    if (port == 0) {
        impl_->port = impl_->server.bind_to_any_port(kHost);
    } else if (impl_->server.bind_to_port(kHost, port)) {
        impl_->port = port;
    } else {
        impl_->port = -1;
    }
    if (impl_->port <= 0) {
        throw std::runtime_error("cannot listen on " + std::string(kHost) + ":" +
                                 std::to_string(port) +
                                 ": the port is taken by another program, or not allowed");
    }
    return impl_->port;
}

void LiveServer::start() {
    impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

void LiveServer::stop() {
    impl_->stopping = true;
    impl_->server.stop();
    if (impl_->thread.joinable()) {
        impl_->thread.join();
    }
}

std::string LiveServer::address() const {
    return "http://" + std::string(kHost) + ":" + std::to_string(impl_->port) + "/";
}

}  // namespace deckhost
