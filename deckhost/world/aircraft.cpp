// The aircraft: its simulator variables and the host events that change
// them, the integration of its motion along the deck, and the attitude the
// module imposes while the attitude freeze holds it.
#include "deckhost/world/aircraft.h"

#include <algorithm>
#include <cctype>

#include "deckhost/offset/offset_space.h"
#include "deckhost/script/key_event_names.h"
#include "offset_client/server_offsets.h"

namespace deckhost {

namespace {

// These names are already in normal form, upper case with single spaces, so find looks them up
// without building a string. As literals they also keep one address, which suits the address
// cache.
constexpr std::string_view ATTITUDE_FREEZE = "IS ATTITUDE FREEZE ON";
constexpr std::string_view MASTER_BATTERY = "ELECTRICAL MASTER BATTERY";
constexpr std::string_view GENERATOR_SWITCH = "GENERAL ENG GENERATOR SWITCH";
constexpr std::string_view PITOT_HEAT = "PITOT HEAT";
constexpr std::string_view FUEL_VALVE = "GENERAL ENG FUEL VALVE";
constexpr std::string_view MIXTURE_LEVER = "GENERAL ENG MIXTURE LEVER POSITION";
constexpr std::string_view PARKING_BRAKE = "BRAKE PARKING INDICATOR";

constexpr double FULL_TURN = 4294967296.0;  // 2^32

// Whether two byte ranges share a byte. For an 8-byte target, a 4-byte write at target + 4 touches
// it and one at target + 8 does not; an empty write touches nothing.
bool touches(uint32_t offset, uint32_t size, uint32_t target, uint32_t width) {
    return size != 0 && offset < target + width && target < offset + size;
}

}  // namespace

// Declaring the variables up front fixes their families before a script's first set could, and
// makes has true for them from the start.
Aircraft::Aircraft(double frame_time) : frame_time_(frame_time) {
    declare("LAUNCHBAR SWITCH", 0, "bool");
    declare(ATTITUDE_FREEZE, 0, "bool");
    declare("SPOILERS LEFT POSITION", 0, "percent");
    declare("GEAR LEFT POSITION", 0, "percent");
    declare(MASTER_BATTERY, 0, "bool");
    declare(GENERATOR_SWITCH, 1, "bool");
    declare(PITOT_HEAT, 0, "bool");
    declare(FUEL_VALVE, 1, "bool");
    declare(MIXTURE_LEVER, 1, "percent");
    declare(PARKING_BRAKE, 0, "bool");
}

// ---- systems ----

// Simulator variable names are matched without regard to case or to runs of
// spaces, as scripts write them.
Aircraft::Key Aircraft::key_of(std::string_view name, int index) {
    return {normalise_name(name, LetterCase::upper), index};
}

// True when normalising would give the name back unchanged: no lower-case
// letter, no white space but single spaces between words. (Names are
// folded in the "C" locale, where only ASCII letters change.)
static bool is_normal_name(std::string_view name) {
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        if (c == ' ') {
            if (i == 0 || i + 1 == name.size() || name[i - 1] == ' ') {
                return false;
            }
        } else if ((c >= 'a' && c <= 'z') || (c >= '\t' && c <= '\r')) {
            // Tab to carriage return covers the ASCII white space other than the space itself.
            return false;
        }
    }
    return true;
}

std::map<Aircraft::Key, Aircraft::Variable, Aircraft::KeyLess>::const_iterator Aircraft::find(
    std::string_view name, int index) const {
    // The cached entry counts only if both index and name agree, since a buffer may be reused for
    // another name and one name serves several indices. A name not in normal form never matches
    // the normalised key, so it takes the search each time. Cached iterators stay valid because no
    // variable is ever removed; code that erased one would have to clear the cache.
    if (const auto* cached = by_address_.find(name.data());
        cached != nullptr && (*cached)->first.second == index && (*cached)->first.first == name) {
        return *cached;
    }
    auto found = is_normal_name(name) ? variables_.find(KeyLess::View{name, index})
                                      : variables_.find(key_of(name, index));
    // A miss is not remembered, so a variable added later by set is found at the next lookup.
    if (found != variables_.end()) {
        by_address_.store(name.data(), found);
    }
    return found;
}

void Aircraft::declare(std::string_view name, int index, std::string_view unit) {
    variables_[key_of(name, index)] = Variable{&unit_named(unit), 0.0};
}

double Aircraft::get(std::string_view name, int index, std::string_view unit) const {
    // Resolved before the lookup, so that an unknown unit is reported even for a variable that was
    // never set.
    const Unit& wanted = unit_named(unit);
    auto it = find(name, index);
    if (it == variables_.end()) {
        return 0.0;
    }
    return convert_unit(it->second.value, *it->second.unit, wanted);
}

void Aircraft::set(std::string_view name, int index, double value, std::string_view unit) {
    const Unit& given = unit_named(unit);
    const double stored = convert_unit(value, given, given);
    auto found = find(name, index);
    if (found == variables_.end()) {
        // The lookup may have used the name as given, but the key stored must be normalised, or
        // other spellings would not find it.
        variables_.emplace(key_of(name, index), Variable{&given, stored});
        return;
    }
    auto it = variables_.erase(found, found);  // the same element, writable
    // Refuses a unit of another family before anything changes.
    convert_unit(stored, given, *it->second.unit);
    // The unit changes along with the value, within the family just checked. If that check throws,
    // the old pair stays whole.
    it->second = Variable{&given, stored};
}

bool Aircraft::has(std::string_view name, int index) const {
    return find(name, index) != variables_.end();
}

bool Aircraft::attitude_frozen() const {
    return get(ATTITUDE_FREEZE, 0, "bool") != 0.0;
}

// Any value that reads as nonzero turns to 0, and 0 turns to 1.
void Aircraft::flip(std::string_view name, int index) {
    set(name, index, get(name, index, "bool") != 0.0 ? 0.0 : 1.0, "bool");
}

// `value` matters only to the event that sets the attitude freeze; the others toggle, step or
// switch on whatever it is. True means the event was recognised, even if it changed nothing.
bool Aircraft::handle_key_event(uint32_t id, uint32_t value) {
    switch (id) {
        case key_events::FREEZE_ATTITUDE_SET:
            set(ATTITUDE_FREEZE, 0, value != 0 ? 1.0 : 0.0, "bool");
            return true;
        case key_events::FREEZE_ATTITUDE_TOGGLE:
            flip(ATTITUDE_FREEZE, 0);
            return true;
        case key_events::TOGGLE_MASTER_BATTERY:
            flip(MASTER_BATTERY, 0);
            return true;
        case key_events::TOGGLE_MASTER_ALTERNATOR:
            flip(GENERATOR_SWITCH, 1);
            return true;
        case key_events::PITOT_HEAT_TOGGLE:
            flip(PITOT_HEAT, 0);
            return true;
        case key_events::TOGGLE_FUEL_VALVE_ENG1:
            flip(FUEL_VALVE, 1);
            return true;
        case key_events::MIXTURE1_LEAN: {
            const double percent = get(MIXTURE_LEVER, 1, "percent");
            // A lever at or below the stop is left untouched, and the last step is cut short: from
            // 0.4 percent it goes to 0, not to -0.6. The rich event does the same at 100.
            if (percent > 0.0) {
                set(MIXTURE_LEVER, 1, std::max(0.0, percent - MIXTURE_STEP_PERCENT), "percent");
            }
            return true;
        }
        case key_events::MIXTURE1_RICH: {
            const double percent = get(MIXTURE_LEVER, 1, "percent");
            if (percent < 100.0) {
                set(MIXTURE_LEVER, 1, std::min(100.0, percent + MIXTURE_STEP_PERCENT), "percent");
            }
            return true;
        }
        case key_events::PARKING_BRAKES:
            set(PARKING_BRAKE, 0, 1.0, "bool");
            return true;
        default:
            return false;
    }
}

// ---- motion ----

double Aircraft::attitude_from_offset(int32_t value) {
    // The multiplication is done in double, so it cannot overflow. The sign is kept: 0x40000000
    // gives 90 degrees, and the lowest value gives -180.
    return value * 360.0 / FULL_TURN;
}

void Aircraft::on_offset_write(uint32_t offset, uint32_t size, const OffsetSpace& space) {
    // The whole field is read back from the space, not from the write, so a write covering only
    // part of it still yields a full value. The space must therefore already hold the written
    // bytes.
    if (touches(offset, size, OFFSET_ACCELERATION, 8)) {
        acceleration_ = space.f64(OFFSET_ACCELERATION);
    }
    // The freeze is tested at the moment of the write. A value written while it was off is not
    // picked up when it comes on; the next write is.
    if (touches(offset, size, OFFSET_ATTITUDE, 4) && attitude_frozen()) {
        attitude_ = attitude_from_offset(space.s32(OFFSET_ATTITUDE));
    }
}

void Aircraft::advance_frame() {
    // Kept for acceleration(), because the working value is cleared at the end of this call.
    applied_acceleration_ = acceleration_;
    // Tested before the motion, so the frame that ends the stroke adds no distance. For example,
    // from rest at 1/18 s a frame, two frames at 90 ft/s^2 give speeds 5 and 10 and a distance of
    // 15/18 ft; a third without acceleration makes the aircraft airborne at that distance.
    if (!airborne_ && in_stroke_ && acceleration_ == 0.0) {
        airborne_ = true;  // the stroke is over: past the end of the deck
        in_stroke_ = false;
    }
    speed_ += acceleration_ * frame_time_;
    if (!airborne_) {
        // Once set, this stays set for the rest of the stroke. An aircraft that has not been
        // accelerated yet stays on deck, however many idle frames pass.
        in_stroke_ = in_stroke_ || acceleration_ != 0.0;
        distance_ += speed_ * frame_time_;
    }
    // The module has to write again in each frame of the stroke: a single frame without a write
    // looks like the end of the deck.
    acceleration_ = 0.0;
}

}  // namespace deckhost
