// One host session: a fresh copy of the module loaded and initialised, the
// simulated world around it (offset server, aircraft, cockpit, module
// variables) and the frame loop that drives it.
//
// The host's order of calls, which deckhost follows:
//   start:   load a private copy of the library, write the PANELS address
//            into ImportTable, module_init;
//   place:   the gauge's element-list routines query, install(module
//            handle), initialize; then its callback with service 14;
//   frame:   service 6 to every placed gauge in the order placed; then, per
//            gauge in the same order, the element updates: update,
//            generate(GENERATE_PHASE), plot; then the aircraft moves one frame;
//   remove:  service 15 to the gauge's callback, then its kill routine;
//   end:     every gauge still placed is removed, last placed first;
//            module_deinit; the library is unloaded.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "deckhost/offset/offset_server.h"
#include "deckhost/session/module_library.h"
#include "deckhost/session/module_variables.h"
#include "deckhost/session/panel_services.h"
#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {

struct SessionOptions {
    std::filesystem::path module_path = default_module_path();
    EventDelivery delivery = EventDelivery::immediate;
    double frame_time = Aircraft::DEFAULT_FRAME_TIME;
    OffsetServerConfig server;
    bool server_present = true;
};

class Session {
  public:
    static constexpr uint32_t GENERATE_PHASE = 1;  // the element is drawn in one pass

    // Loads and initialises the module. Throws std::runtime_error if the
    // library cannot be loaded or another session is running.
    explicit Session(const SessionOptions& options = {});
    ~Session();
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    // Places a gauge by name; the same gauge may be placed more than once.
    // Throws std::invalid_argument for a name the module does not have.
    void place(const std::string& gauge_name);
    // Removes the earliest placed instance of the gauge. Throws
    // std::invalid_argument if none is placed.
    void remove(const std::string& gauge_name);
    bool has_gauge(const std::string& gauge_name) const;
    std::vector<std::string> placed_gauges() const;
    // Every gauge placed in the session, removed or not, in the order first
    // placed, each name as many times as the most copies of it placed at
    // once (placement_text() tells it "SurGonflage ×2").
    const std::vector<std::string>& gauges_ever_placed() const { return ever_placed_; }

    // Runs one frame; frames are numbered from 1, frame 0 being the start.
    // start_frame() opens the next frame (its number, the server's frame
    // counters) so that whatever happens before finish_frame(), a gauge
    // placed or an event sent, counts in it; finish_frame() runs the gauges
    // and moves the aircraft. run_frame() does both.
    void run_frame();
    void start_frame();
    void finish_frame();
    uint64_t frame() const { return frame_; }

    // Removes every gauge, shuts the module down and unloads it. Afterwards
    // the world can still be read; nothing more can run.
    void end();
    bool ended() const { return module_ == nullptr; }

    // The offset server present or absent from now on: absent closes its
    // window.
    void set_server_present(bool present);

    // Heap allocations made by module code during this session.
    uint64_t module_allocations() const;

    ModuleLibrary& module() { return *module_; }
    const ModuleLibrary& module() const { return *module_; }
    PanelServices& services() { return services_; }
    const PanelServices& services() const { return services_; }
    OffsetServer& server() { return server_; }
    const OffsetServer& server() const { return server_; }
    Cockpit& cockpit() { return cockpit_; }
    const Cockpit& cockpit() const { return cockpit_; }
    Aircraft& aircraft() { return aircraft_; }
    const Aircraft& aircraft() const { return aircraft_; }
    ModuleVariables& module_vars() { return module_vars_; }
    const ModuleVariables& module_vars() const { return module_vars_; }
    const std::filesystem::path& module_path() const { return module_path_; }

  private:
    struct Placed {
        std::string name;
        GAUGEHDR* header;
    };

    // Runs module code (see PanelServices::call_module), then reports what
    // the offset server could not: an exception raised while it handled an
    // exchange is a host error of this frame.
    template <typename Call>
    void call_module(Call&& call) {
        services_.call_module(std::forward<Call>(call));
        note_server_error();
    }
    void note_server_error();
    void callback(const Placed& gauge, int32_t service_id);
    void remove_at(size_t index);
    void require_running() const;

    std::filesystem::path module_path_;
    Cockpit cockpit_;
    Aircraft aircraft_;
    ModuleVariables module_vars_;
    OffsetServer server_;
    PanelServices services_;
    std::unique_ptr<ModuleLibrary> module_;
    std::vector<Placed> placed_;
    std::vector<std::string> ever_placed_;
    uint64_t frame_ = 0;
    uint64_t allocations_at_start_ = 0;
    std::optional<uint64_t> allocations_at_end_;
};

// Session::gauges_ever_placed() as the reports tell it: "none", or the
// names with the copies placed at once, "AccelerationControl, SurGonflage ×2".
std::string placement_text(const std::vector<std::string>& gauges_placed);

// One warning for each gauge placed more than once at a time: every copy
// runs each frame, so its work is done as many times a frame.
std::vector<std::string> placement_warnings(const std::vector<std::string>& gauges_placed);

}  // namespace deckhost
