"""The goal line of the Python and shell benchmarks, the same line the
C++ ones print (BenchRounds.h): a row's rounds as median [min-max] against
its goal, met or missed, with the machine's load over the last minute."""
import os
import statistics


def spread(values, digits=2):
    """'median [min-max]' of the rounds' values."""
    return f"{statistics.median(values):.{digits}f} [{min(values):.{digits}f}-{max(values):.{digits}f}]"


def goal(row, name, values, at_least=None, at_most=None, note=""):
    """Prints 'goal ROW: NAME median [min-max] (N rounds), goal >= X: met (load L)'
    (or <=, or missed) and gives True when the median meets the goal. An empty
    list of rounds misses it."""
    bound, sign = (at_least, ">=") if at_least is not None else (at_most, "<=")
    if values:
        median = statistics.median(values)
        met = median >= bound if sign == ">=" else median <= bound
        figure = f"{spread(values)} ({len(values)} rounds)"
    else:
        met, figure = False, "none (0 rounds)"
    tail = f", {note}" if note else ""
    print(f"goal {row}: {name} {figure}, goal {sign} {bound:.2f}: {'met' if met else 'missed'}{tail}"
          f" (load {os.getloadavg()[0]:.1f})", flush=True)
    return met
