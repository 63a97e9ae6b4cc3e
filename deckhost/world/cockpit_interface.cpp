// The module's cockpit variables and their units; see cockpit_interface.h.
#include "deckhost/world/cockpit_interface.h"

#include "deckhost/script/units.h"

namespace deckhost {

namespace {

// Every L: variable the module's scripts name with a unit, in the unit they
// write. The named variables (OffsetLink, Test1, switch_VideVite...) carry
// no unit of the module's and are not here.
const ModuleLocal kModuleLocals[] = {
    {"Acceleration_Is_On", "bool"},     {"AccelerationRequired", "feet per second squared"},
    {"SurGonflage_Angle", "degrees"},   {"MAIN_FuelSettingIsOn", "bool"},
    {"CENTRE_FuelSettingIsOn", "bool"}, {"AUX_FuelSettingIsOn", "bool"},
    {"TIP_FuelSettingIsOn", "bool"},    {"EXT_FuelSettingIsOn", "bool"},
    {"MAIN_Tank_Level_Req", "percent"}, {"CENTRE_Tank_Level_Req", "percent"},
    {"AUX_Tank_Level_Req", "percent"},  {"TIP_Tank_Level_Req", "percent"},
    {"EXT_Tank_Level_Req", "percent"},  {"SpoilersOFF_Button", "bool"},
    {"Spoiler_Is_Off", "bool"},         {"Config_Moteur", "number"},
    {"Config_Validation", "bool"},      {"Alternator_line_on", "bool"},
    {"Convertisseur_on", "bool"},       {"Switch_ADF1_Is_on_VC", "bool"},
    {"Switch_Com1_Is_on_VC", "bool"},   {"Switch_Nav1_Is_on_VC", "bool"},
    {"Switch_Nav2_Is_on_VC", "bool"},   {"Switch_XPDR_Is_on_VC", "bool"},
    {"CacheSwitch_Generator", "bool"},  {"Alt_Excit_CoverIsOn", "bool"},
    {"Alternator_excit_on", "bool"},    {"Switch_Ventilation", "bool"},
    {"Ventilation_CoverIsOn", "bool"},  {"Switch_FuelPump", "bool"},
    {"FuelPump_CoverIsOn", "bool"},     {"Centrale_on", "bool"},
    {"Radiosonde_on", "bool"},          {"ADF_Range_VC", "number"},
    {"Total_Target", "number"},         {"PHI_Vecteur_Is_On", "bool"},
};

}  // namespace

// Scans the table from the top and compares names exactly, so a different case or a stray space
// finds nothing. The pointer leads into a static constant array: it stays valid for the whole run
// and the caller must not free it.
const ModuleLocal* find_module_local(std::string_view name) {
    for (const ModuleLocal& local : kModuleLocals) {
        if (local.name == name) {
            return &local;
        }
    }
    return nullptr;
}

// Compares unit families, not the units themselves, so a different unit of the same family passes
// without a message.
std::optional<std::string> module_local_unit_mismatch(std::string_view name,
                                                      std::string_view unit) {
    const ModuleLocal* local = find_module_local(name);
    const Unit* given = find_unit(unit);
    // A name outside the table leaves this null, so it takes the same path below as a unit that
    // find_unit does not know.
    const Unit* used = local != nullptr ? find_unit(local->unit) : nullptr;
    // The null tests must stay ahead of the family comparison, which dereferences both pointers.
    if (given == nullptr || used == nullptr || given->family == used->family) {
        return std::nullopt;
    }
    // Here local, given and used are all non-null. For AccelerationRequired given in knots, the
    // text starts "the module uses L:AccelerationRequired in feet per second squared" and ends
    // "such as knots". The result owns its characters, so it may outlive the views passed in.
    return "the module uses L:" + std::string(name) + " in " + std::string(local->unit) + " (" +
           std::string(unit_family_name(used->family)) + "), not in a unit of " +
           std::string(unit_family_name(given->family)) + " such as " + std::string(unit);
}

}  // namespace deckhost
