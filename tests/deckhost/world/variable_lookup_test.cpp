// Variables found again from the address of the name they were found with:
// one address may hold another name later, and a copy of the cockpit or the
// aircraft must not reach into the original's variables.
#include <gtest/gtest.h>

#include <string>

#include "deckhost/world/aircraft.h"
#include "deckhost/world/cockpit.h"

namespace deckhost {
namespace {

TEST(VariableLookup, ACockpitNameRewrittenInPlaceFindsItsOwnVariable) {
    Cockpit cockpit;
    std::string name = "Flaps_Req";  // short enough to stay in the string itself
    cockpit.set_local(name, 1);
    const char* const address = name.data();
    name = "Gear_Req";
    ASSERT_EQ(name.data(), address);
    EXPECT_EQ(cockpit.local(name), 0);
    cockpit.set_local(name, 2);
    name = "Flaps_Req";
    EXPECT_EQ(cockpit.local(name), 1);
    EXPECT_EQ(cockpit.local("Gear_Req"), 2);
}

TEST(VariableLookup, ACopiedCockpitKeepsItsOwnValues) {
    Cockpit original;
    const std::string name = "Flaps_Req";
    original.set_local(name, 1);
    EXPECT_EQ(original.local(name), 1);
    Cockpit copy = original;
    copy.set_local(name, 5);
    EXPECT_EQ(copy.local(name), 5);
    EXPECT_EQ(original.local(name), 1);
    original = copy;
    original.set_local(name, 7);
    EXPECT_EQ(copy.local(name), 5);
}

TEST(VariableLookup, AnAircraftNameRewrittenInPlaceOrWithAnotherIndexFindsItsOwnVariable) {
    Aircraft aircraft;
    std::string name = "PITOT HEAT";
    aircraft.set(name, 0, 1, "bool");
    EXPECT_EQ(aircraft.get(name, 0, "bool"), 1);
    EXPECT_EQ(aircraft.get(name, 1, "bool"), 0);
    const char* const address = name.data();
    name = "GEAR HANDLE";
    ASSERT_EQ(name.data(), address);
    EXPECT_EQ(aircraft.get(name, 0, "bool"), 0);
    name = "PITOT HEAT";
    EXPECT_EQ(aircraft.get(name, 0, "bool"), 1);

    Aircraft copy = aircraft;
    copy.set(name, 0, 0, "bool");
    EXPECT_EQ(aircraft.get(name, 0, "bool"), 1);
}

}  // namespace
}  // namespace deckhost
