"""What the client tests share: the command line they are given (DECK_RUN
DECKHOST ROOT WORK: the runner of i686 programs, deckhost, the source tree
and a folder of their own) and deckhost run through that runner."""
import pathlib
import subprocess
import sys

DECK_RUN, DECKHOST, _ROOT, _WORK = sys.argv[1:5]
ROOT = pathlib.Path(_ROOT)
WORK = pathlib.Path(_WORK)
CLIENTS = ROOT / "tests" / "clients"


def deckhost(*args, **kwargs):
    return subprocess.run([DECK_RUN, DECKHOST, *args], capture_output=True, text=True, **kwargs)
