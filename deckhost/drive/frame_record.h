// The frame record of a run: everything the run shows of the module, frame
// by frame, so that two runs of one scenario (the Linux and the Windows
// builds of the module, say) can be compared line by line. Per frame:
//   exchanges, reads, writes   the offset server's traffic in the frame;
//   event                      each event sent, in order: its sender, its
//                              name or id, its value;
//   fault                      what each fault set by a step did: the
//                              step's place, then the exchange answered or
//                              the record damaged, or the script not run;
//   error                      each misuse of a host service;
//   offset:0xHHHH:u32          each 4-byte word of the offset space that
//                              changed (frame 0: that is not zero);
//   L:name                     each cockpit variable that changed or
//                              appeared;
//   aircraft:...               each aircraft value that changed.
// Written as CSV with the columns frame, reference, value; numbers in their
// shortest exact form, the same on every platform.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>
#include <vector>

namespace deckhost {

class Session;

class FrameRecorder {
  public:
    struct Line {
        uint64_t frame;
        std::string reference;
        std::string value;
    };
    struct Local {
        double value;
        uint64_t changed;  // the frame it last changed in
    };

    // `keep_all`: every frame's lines are kept for write_csv; otherwise only
    // the last frame's, for a session that runs for hours.
    explicit FrameRecorder(bool keep_all = true) : keep_all_(keep_all) {}

    // Records the frame the session has just finished.
    void capture(const Session& session);

    void write_csv(std::ostream& out) const;

    // The lines of the frame captured last.
    std::vector<Line> last_frame() const {
        return {lines_.begin() + static_cast<std::ptrdiff_t>(last_frame_begin_), lines_.end()};
    }
    // Every cockpit variable as at the last frame captured, by name.
    const std::map<std::string, Local>& locals() const { return locals_; }

  private:
    void add(uint64_t frame, std::string reference, std::string value);
    void capture_offsets(const Session& session);

    bool keep_all_;
    std::vector<Line> lines_;
    size_t last_frame_begin_ = 0;
    std::vector<uint32_t> offset_words_;  // as at the end of the last frame recorded
    uint64_t offset_writes_seen_ = 0;
    std::map<std::string, Local> locals_;
    std::map<std::string, double> aircraft_;
    size_t events_seen_ = 0;
    size_t errors_seen_ = 0;
};

}  // namespace deckhost
