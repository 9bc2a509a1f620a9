#!/usr/bin/env python3
"""patrev-plan --json: a JSON document of version 3 that agrees with the text report."""
import json
import subprocess
import sys

PLAN = sys.argv[1]
SCREEN = ["--width-cm", "40", "--height-cm", "30", "--distance-cm", "100"]
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def plan(*arguments):
    run = subprocess.run([PLAN, *SCREEN, *arguments], capture_output=True, text=True, check=False)
    check(run.returncode == 0, f"{arguments}: status {run.returncode}: {run.stderr}")
    return run.stdout


ROW_KEYS = {"quantity", "unit", "value", "target", "minimum", "maximum", "tolerancePercent",
            "deviationPercent", "within"}

for arguments, quantities in [
    (["--refresh", "60", "--protocol", "reversal-large"],
     ["checkWidthHorizontal", "checkWidthVertical", "fieldHorizontal", "fieldVertical",
      "reversalRate"]),
    (["--refresh", "144", "--protocol", "onset-small"],
     ["checkWidthHorizontal", "checkWidthVertical", "fieldHorizontal", "fieldVertical",
      "onsetDuration", "offsetDuration"]),
    (["--refresh", "75", "--resolution", "1280x1024", "--check-deg", "0.5", "--onset-ms",
      "100", "--offset-ms", "500", "--tolerance", "1"], None),
    (["--display", "1920x1080", "--display-refresh", "120", "--resolution", "best",
      "--protocol", "onset-large", "--white-cd", "180", "--black-cd", "0.3", "--blank-cd", "85",
      "--photodiode", "top-right,32"],
     ["checkWidthHorizontal", "checkWidthVertical", "fieldHorizontal", "fieldVertical",
      "onsetDuration", "offsetDuration", "meanLuminance", "contrast", "blankLuminance"]),
]:
    doc = json.loads(plan(*arguments, "--json"))
    text = plan(*arguments)
    name = " ".join(arguments)
    check(doc["format"] == "patrev-plan" and doc["version"] == 3, f"{name}: format/version")
    settings = doc["settings"]
    expected = ["-pattern", str(settings["pattern"]), "-mode", str(settings["mode"]), "-size",
                str(settings["size"]), "-period", str(settings["period"])]
    if settings["mode"] == 1:
        expected += ["-onsetwidth", str(settings["onsetwidth"])]
    else:
        check(settings["onsetwidth"] is None, f"{name}: onsetwidth in mode 0")
    expected += ["-width", str(settings["width"]), "-height", str(settings["height"])]
    check(doc["arguments"] == expected, f"{name}: arguments {doc['arguments']}")
    machine = doc["machineSettings"]
    check(machine[0] == "--display-mode=" + doc["display"]["mode"], f"{name}: display mode")
    check(machine[1].startswith("--display-refresh="), f"{name}: {machine}")
    check(doc["commandLine"] == "patrev " + " ".join(machine) + " -- " + " ".join(expected),
          f"{name}: commandLine")
    check(("fixsize " + str(settings["fixsize"])) in doc["remoteLines"], f"{name}: fixsize line")
    distance = doc["distance"]
    check((distance["fromCm"] is None) == (distance["reason"] is not None), f"{name}: distance")
    if distance["fromCm"] is not None:
        check(f"{distance['fromCm']:.1f} to {distance['toCm']:.1f} cm" in text.replace("\n  ", " "),
              f"{name}: distance range not in the text")
    light = doc["timeToLight"]
    check(f"lights {light['imageCentreMs']:.2f} ms after" in text, f"{name}: time to light")
    luminance = doc["luminance"]
    check((luminance["meanCd"] is None) == (luminance["white"] is None), f"{name}: luminance")
    check(len(doc["toMeasure"]) == (0 if luminance["white"] else 1) +
          (1 if doc["protocol"]["kind"] == "onset" and not luminance["blank"] else 0),
          f"{name}: toMeasure {doc['toMeasure']}")
    check(("  " + doc["commandLine"] + "\n") in text, f"{name}: command line not in the text")
    for line in doc["remoteLines"]:
        check(("\n  " + line + "\n") in text, f"{name}: remote line {line!r} not in the text")
    check(doc["remoteLines"][-1] == "draw", f"{name}: draw last")
    rows = doc["achieved"]
    if quantities:
        check([r["quantity"] for r in rows] == quantities, f"{name}: quantities")
    for r in rows:
        check(set(r) == ROW_KEYS, f"{name}: row keys {sorted(r)}")
    check(doc["withinTolerance"] == all(r["within"] for r in rows), f"{name}: withinTolerance")
    check(("OUTSIDE" in text) == (not doc["withinTolerance"]), f"{name}: marking differs")
    check(len(doc["warnings"]) == text.count("Warning:"), f"{name}: warnings")

custom = json.loads(plan("--refresh", "75", "--resolution", "1280x1024", "--check-deg", "0.5",
                         "--onset-ms", "100", "--offset-ms", "500", "--tolerance", "1", "--json"))
check(custom["protocol"] == {"name": "custom", "kind": "onset", "checkArcmin": 30,
                             "onsetMs": 100, "offsetMs": 500, "tolerancePercent": 1,
                             "minimumFieldDeg": 15, "blankTolerancePercent": 5},
      f"custom protocol {custom['protocol']}")
check(any("not square" in w for w in custom["warnings"]), "1280x1024 on a 4:3 image warns")
check(custom["withinTolerance"] is False, "a 1 % tolerance with oblong pixels is not met")

panel = json.loads(plan("--display", "1920x1080", "--display-refresh", "120", "--resolution",
                        "best", "--protocol", "onset-large", "--white-cd", "180", "--black-cd",
                        "0.3", "--blank-cd", "85", "--photodiode", "top-right,32", "--json"))
check(panel["display"] == {"mode": "native", "width": 1920, "height": 1080, "widthCm": 40,
                           "heightCm": 30, "refreshHz": 120}, f"display {panel['display']}")
check(panel["image"] == {"left": 320, "top": 28, "best": True}, f"image {panel['image']}")
check(panel["luminance"]["white"] == {"cd": 180, "date": panel["luminance"]["white"]["date"]},
      "luminance white")
check(panel["timeToLight"]["photodiode"]["corner"] == "top-right", "photodiode")
check("--photodiode=top-right,32" in panel["machineSettings"], "photodiode setting")
check(panel["machineSettings"][-1] == "--stop-after=64", "the standard's 64 stimuli")
check(panel["sendsTriggers"] is False, "no station: no trigger output")

# Texts come back byte for byte: a backslash is one backslash, a text that is not UTF-8 is
# the object that holds its bytes.
for name in ["C:\\lab\\Ψυχή\\Müller", "\\\\srv\\x41\\u0041"]:
    doc = json.loads(plan("--refresh", "60", "--protocol", "reversal-large", "--monitor-name", name,
                          "--json"))
    check(doc["monitor"]["name"] == name, f"monitor name {doc['monitor']['name']!r}")
raw = subprocess.run([PLAN, *SCREEN, "--refresh", "60", "--protocol", "reversal-large",
                      "--monitor-name", b"M\xfcller\\x", "--json"],
                     capture_output=True, check=False)
check(raw.returncode == 0, f"a name that is not UTF-8: status {raw.returncode}")
if raw.returncode == 0:
    name = json.loads(raw.stdout)["monitor"]["name"]
    check(name == {"text": "M\ufffdller\\x", "bytes": "4dfc6c6c65725c78"}, f"not UTF-8: {name!r}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("patrev-plan --json: consistent")
