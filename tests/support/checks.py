"""The end-to-end scripts' checks: each one said as it goes, the failed ones kept for the end's
verdict, and a step the rest depends on able to stop its case."""

failures = []


class Failed(Exception):
    """A step the rest of the case depends on went wrong."""


def check(condition, what):
    if condition:
        print("ok:", what.split("\n")[0])
    else:
        failures.append(what)
        print("FAIL:", what)
    return condition


def require(condition, what):
    if not check(condition, what):
        raise Failed(what)


def read(path, mode="rb"):
    try:
        with open(path, mode) as f:
            return f.read()
    except FileNotFoundError:
        return b"" if "b" in mode else ""
