"""How the documents' checks end: each problem on a line of its own, then
what was checked; the exit status 1 when anything is wrong."""


def report(problems, summary):
    for problem in problems:
        print(problem)
    print(summary)
    return 1 if problems else 0
