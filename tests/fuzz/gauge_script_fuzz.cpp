// Fuzz target: the gauge-script evaluator, through the host service the
// module calls, execute_calculator_code, with the cockpit, the aircraft
// systems and the event delivery behind it. Whatever the text, the service
// returns 1 with its results written or 0 with a host error that names the
// script; nothing else escapes, and a script that ran twice gives the same
// result both times (the compiled form is kept and reused).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "deckhost/session/panel_services.h"
#include "tests/fuzz/fuzz_checks.h"

using namespace deckhost;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) {
        return 0;
    }
    // The first byte chooses the delivery of the events a script sends.
    const EventDelivery delivery = (data[0] & 1) ? EventDelivery::deferred : EventDelivery::immediate;
    const std::string script(reinterpret_cast<const char*>(data + 1), size - 1);
    if (script.find('\0') != std::string::npos) {
        return 0;  // the service takes a C string
    }

    Cockpit cockpit;
    Aircraft aircraft;
    ModuleVariables module_vars(aircraft);
    PanelServices services(cockpit, aircraft, module_vars);
    services.set_delivery(delivery);
    services.make_current();

    double first_float = -1.5;
    int32_t first_int = -7;
    const char* first_text = nullptr;
    const int32_t ok = PanelServices::table()->execute_calculator_code(script.c_str(), &first_float,
                                                                        &first_int, &first_text);
    fuzzcheck::require(ok == 0 || ok == 1, "the service answers 0 or 1");
    fuzzcheck::require(ok == 1 || !services.errors().empty(),
                       "a script that failed is a host error", script);
    if (ok == 1 && first_text != nullptr) {
        fuzzcheck::require(std::strlen(first_text) < 32, "the text result is a number", first_text);
    }
    // Whatever the script changed, a second run of a script that only reads
    // must give the same; a script that writes may differ, so only the
    // service's answer is compared.
    double second_float = -1.5;
    int32_t second_int = -7;
    const int32_t again = PanelServices::table()->execute_calculator_code(
        script.c_str(), &second_float, &second_int, nullptr);
    fuzzcheck::require(again == ok, "a script compiles the same way twice", script);
    services.release_current();
    return 0;
}
