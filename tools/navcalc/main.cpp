// navcalc: the command-line front end of the navigation and conversion
// library, for people who fly routes and for scripts.
#include <iostream>

#include "tools/navcalc/navcalc_app.h"

int main(int argc, char** argv) {
    return navcalc::run(argc, argv, std::cin, std::cout, std::cerr);
}
