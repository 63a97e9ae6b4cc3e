// The host session: the module's lifecycle and the frame loop, in the host's
// order (see session.h).
#include "deckhost/session/session.h"

#include <algorithm>
#include <exception>
#include <stdexcept>
#include <string>

#include "deckhost/platform/allocation_count.h"

namespace deckhost {

// Members are initialised in their declaration order in session.h, not in the order written here.
// module_vars_ keeps a reference to aircraft_, and services_ is built from cockpit_, aircraft_ and
// module_vars_, so those must stay declared ahead of them.
Session::Session(const SessionOptions& options)
    : module_path_(options.module_path),
      aircraft_(options.frame_time),
      module_vars_(aircraft_),
      server_(options.server),
      services_(cockpit_, aircraft_, module_vars_) {
    services_.set_delivery(options.delivery);
    // Outside the try block: this throws when another PanelServices object is current, and the
    // handler below must not run release_current() for a session that never became current.
    services_.make_current();
    try {
        server_.set_write_observer([this](uint32_t offset, uint32_t size) {
            HostServiceScope scope;
            aircraft_.on_offset_write(offset, size, server_.space());
        });
        // The server's state is settled before the library loads, so module_init already meets the
        // presence the options ask for.
        set_server_present(options.server_present);
        server_.begin_frame();
        // The baseline is read before the library is loaded, so what loading and module_init add
        // to the count belongs to this session.
        allocations_at_start_ = module_allocation_count();
        module_ = std::make_unique<ModuleLibrary>(module_path_);
        // Must precede module_init, which may already call services through the table.
        module_->import_table().panels = PanelServices::table();
        MODULE_ROUTINE init = module_->linkage().module_init;
        if (init != nullptr) {
            call_module([&] { init(); });
        }
    } catch (...) {
        // The destructor does not run for a constructor that throws, so the library and the
        // current-services slot are given back here.
        module_.reset();
        services_.release_current();
        throw;
    }
}

Session::~Session() {
    try {
        end();
    } catch (...) {
        // A destructor cannot report; end() is called explicitly by runs
        // that want to see its faults.
    }
    // Comes after end(), because the kill routines and module_deinit may still call the table's
    // entries, which do nothing once no object is current.
    services_.release_current();
}

void Session::set_server_present(bool present) {
    server_.set_absent(!present);
    if (present) {
        server_.open_window();
    } else {
        server_.close_window();
    }
}

void Session::note_server_error() {
    const std::exception_ptr error = server_.take_error();
    if (!error) {
        return;
    }
    try {
        // An exception_ptr can only be examined by rethrowing it; both handlers turn it into a
        // logged host error, so the run goes on.
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        services_.note_error(std::string("offset server: ") + e.what());
    } catch (...) {
        services_.note_error("offset server: unknown failure");
    }
}

void Session::require_running() const {
    if (module_ == nullptr) {
        throw std::logic_error("the session has ended");
    }
}

void Session::callback(const Placed& gauge, int32_t service_id) {
    GAUGE_CALLBACK routine = gauge.header->gauge_callback;
    if (routine != nullptr) {
        call_module([&] { routine(gauge.header, service_id, 0); });
    }
}

void Session::place(const std::string& gauge_name) {
    require_running();
    GAUGEHDR* header = module_->find_gauge(gauge_name);
    if (header == nullptr) {
        throw std::invalid_argument("the module has no gauge named \"" + gauge_name + "\"");
    }
    // Recorded before any routine runs, so the count below includes this copy and end() will
    // remove the gauge even if a routine throws.
    placed_.push_back({gauge_name, header});
    // The name once for each copy placed at once, at most: a popup that
    // closes and opens again is one placement, a gauge placed twice two.
    const auto at_once = std::count_if(placed_.begin(), placed_.end(), [&](const Placed& gauge) {
        return gauge.name == gauge_name;
    });
    if (std::count(ever_placed_.begin(), ever_placed_.end(), gauge_name) < at_once) {
        const auto last = std::find(ever_placed_.rbegin(), ever_placed_.rend(), gauge_name);
        // last.base() points just past the last equal name, so copies stay adjacent: with A, B
        // recorded, a second A placed beside the first gives A, A, B. placements() relies on this,
        // as it merges only neighbours.
        ever_placed_.insert(last == ever_placed_.rend() ? ever_placed_.end() : last.base(),
                            gauge_name);
    }
    void* handle = module_->handle();
    // The three routines share one module call, so events they queue in deferred mode wait until
    // initialize has returned, and are delivered before the connect callback.
    call_module([&] {
        if (header->query_routine != nullptr) {
            header->query_routine();
        }
        if (header->install_routine != nullptr) {
            header->install_routine(handle);
        }
        if (header->initialize_routine != nullptr) {
            header->initialize_routine();
        }
    });
    callback(placed_.back(), PANEL_SERVICE_CONNECT_TO_WINDOW);
}

void Session::remove(const std::string& gauge_name) {
    require_running();
    auto found = std::find_if(placed_.begin(), placed_.end(),
                              [&](const Placed& gauge) { return gauge.name == gauge_name; });
    if (found == placed_.end()) {
        throw std::invalid_argument("no gauge named \"" + gauge_name + "\" is placed");
    }
    remove_at(static_cast<size_t>(found - placed_.begin()));
}

void Session::remove_at(size_t index) {
    // A copy, since the erase destroys the list's element. Erasing first means has_gauge() no
    // longer counts this instance while its last callbacks run.
    const Placed gauge = placed_[index];
    placed_.erase(placed_.begin() + static_cast<std::ptrdiff_t>(index));
    callback(gauge, PANEL_SERVICE_DISCONNECT);
    if (gauge.header->kill_routine != nullptr) {
        call_module([&] { gauge.header->kill_routine(); });
    }
}

bool Session::has_gauge(const std::string& gauge_name) const {
    return std::any_of(placed_.begin(), placed_.end(),
                       [&](const Placed& gauge) { return gauge.name == gauge_name; });
}

std::vector<std::string> Session::placed_gauges() const {
    std::vector<std::string> names;
    for (const Placed& gauge : placed_) {
        names.push_back(gauge.name);
    }
    return names;
}

void Session::run_frame() {
    start_frame();
    finish_frame();
}

void Session::start_frame() {
    require_running();
    // Advanced before stamping, so the first frame is 1 and anything logged before it carries 0.
    ++frame_;
    services_.set_frame(frame_);
    server_.begin_frame();
}

void Session::finish_frame() {
    require_running();
    // A gauge's callback may not remove gauges, but copy the list anyway:
    // the loop must not depend on that.
    const std::vector<Placed> gauges = placed_;
    // A separate pass, so every gauge has had its pre-update before the first one updates.
    for (const Placed& gauge : gauges) {
        callback(gauge, PANEL_SERVICE_PRE_UPDATE);
    }
    for (const Placed& gauge : gauges) {
        GAUGEHDR* header = gauge.header;
        // One module call per gauge: in deferred mode, events sent by its update are delivered
        // after its plot and before the next gauge's update.
        call_module([&] {
            if (header->update_routine != nullptr) {
                header->update_routine();
            }
            if (header->generate_routine != nullptr) {
                header->generate_routine(GENERATE_PHASE);
            }
            if (header->plot_routine != nullptr) {
                header->plot_routine();
            }
        });
    }
    aircraft_.advance_frame();
}

void Session::end() {
    // Makes a second call harmless, as when the destructor follows an explicit end().
    if (module_ == nullptr) {
        return;
    }
    while (!placed_.empty()) {
        remove_at(placed_.size() - 1);
    }
    MODULE_ROUTINE deinit = module_->linkage().module_deinit;
    if (deinit != nullptr) {
        call_module([&] { deinit(); });
    }
    // Freezes the total after module_deinit, so later allocations elsewhere in the process do not
    // change this session's figure.
    allocations_at_end_ = module_allocation_count();
    // A handler left registered would point into the unloaded library.
    if (const size_t left = services_.drop_handlers()) {
        services_.note_error(std::to_string(left) +
                             " event handler(s) still registered after module_deinit");
    }
    // The null pointer is also the ended state that require_running() and ended() test; the
    // world's members outlive it and stay readable.
    module_.reset();
}

uint64_t Session::module_allocations() const {
    // Until end() has stored its count the live one is used: 120 at the start and 125 now gives 5.
    return allocations_at_end_.value_or(module_allocation_count()) - allocations_at_start_;
}

namespace {

// The names, each with how many copies were placed at once, in order.
std::vector<std::pair<std::string, size_t>> placements(const std::vector<std::string>& placed) {
    std::vector<std::pair<std::string, size_t>> out;
    for (const std::string& name : placed) {
        // Only neighbours are merged: A, A, B gives A with 2 and B with 1, while A, B, A would
        // give three entries.
        if (!out.empty() && out.back().first == name) {
            ++out.back().second;
        } else {
            out.emplace_back(name, 1);
        }
    }
    return out;
}

}  // namespace

std::string placement_text(const std::vector<std::string>& gauges_placed) {
    std::vector<std::string> items;
    for (const auto& [name, copies] : placements(gauges_placed)) {
        items.push_back(copies == 1 ? name : name + " ×" + std::to_string(copies));
    }
    return items.empty() ? std::string("none") : join(items, ", ");
}

std::vector<std::string> placement_warnings(const std::vector<std::string>& gauges_placed) {
    std::vector<std::string> warnings;
    for (const auto& [name, copies] : placements(gauges_placed)) {
        // A gauge placed, removed and placed again has one copy here and draws no warning.
        if (copies > 1) {
            warnings.push_back(name + " was placed " + std::to_string(copies) +
                               " times at once: each copy runs every frame");
        }
    }
    return warnings;
}

}  // namespace deckhost
