// deckhost.exe expands the wildcards of its file arguments itself, as the
// shell does on Linux: the Windows command prompt hands `scenarios\*.json`
// over as typed. The MinGW start-up code expands them when this is set.
extern "C" {
int _dowildcard = -1;
}
