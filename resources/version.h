// The release's version, the one place it is written: the module's version
// block, deckhost's and navcalc's version blocks and their --version, and the
// package's name all come from here. CHANGELOG.md's newest released section
// must name the same version, or the package is refused.
#pragma once

#define DECK_VERSION_MAJOR 1
#define DECK_VERSION_MINOR 2
#define DECK_VERSION_PATCH 0

#define DECK_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define DECK_VERSION_TEXT(major, minor, patch) DECK_VERSION_TEXT_(major, minor, patch)
#define DECK_VERSION DECK_VERSION_TEXT(DECK_VERSION_MAJOR, DECK_VERSION_MINOR, DECK_VERSION_PATCH)
