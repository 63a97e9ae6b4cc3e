// References read and written on a session, where a scenario's expectation
// and a live page's readout both take them: the aircraft's quantities as the
// deck and the catapult leave them.
#include "deckhost/drive/reference.h"

#include <gtest/gtest.h>

#include "deckhost/session/session.h"

namespace {

using namespace deckhost;

SessionOptions on_the_module() {
    SessionOptions options;
    options.module_path = DECK_MODULE_PATH;
    return options;
}

TEST(References, TheAircraftIsOnTheDeckUntilItIsSetAirborne) {
    Session session(on_the_module());
    const Reference airborne = parse_reference("aircraft:airborne");
    EXPECT_EQ(read_reference(airborne, session), 0.0) << "before any stroke, on the deck";
    write_reference(airborne, 1.0, session);
    EXPECT_EQ(read_reference(airborne, session), 1.0);
    write_reference(airborne, 0.0, session);
    EXPECT_EQ(read_reference(airborne, session), 0.0) << "setting 0 puts it back on a deck";
}

}  // namespace
