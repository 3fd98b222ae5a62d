#!/usr/bin/env python3
"""Writes a synthetic mod tree for the benchmarks.

    generate_mod.py --seed N --count N [--lines MIN MAX] [--calls-every N] OUT_DIR

OUT_DIR gets COUNT scripts spread over nested folders of varying fan-out,
each script 100 to 600 lines (or --lines) of subsystem blocks in which about a third of
the lines call one of the 21 setters the tool scales, and the rest is the
ordinary Python around them. About one script in five has CR LF line ends,
and a few files that are no scripts lie among them. With --calls-every N
only one script in N calls setters; the others read them as getters and
end every line, so that the tool leaves them as they are. The same seed and count
give the same tree byte for byte, so runs on different days compare.

Two thousand scripts come to about 23 MB.
"""

import argparse
import os
import random
import sys

# Subsystem blocks as the scripts set them up: the property type, the names
# it is given, and the setters it calls. Each setter is (name, form, low,
# high) where form is "real", "count", "indexed-real" or "indexed-count".
SUBSYSTEMS = [
    ("HullProperty", ["Hull", "Saucer Section", "Engineering Hull", "Bridge"],
     [("SetMaxCondition", "real", 2000, 20000)]),
    ("ShieldProperty", ["Shield Generator", "Shields"],
     [("SetMaxCondition", "real", 1000, 8000),
      ("SetMaxShields", "indexed-real", 500, 12000),
      ("SetShieldChargePerSecond", "indexed-real", 1, 40)]),
    ("PhaserProperty", ["Ventral Phaser", "Dorsal Phaser", "Port Array", "Star Array",
                        "Aft Phaser", "Forward Beam"],
     [("SetMaxCondition", "real", 400, 3000),
      ("SetMaxCharge", "real", 2, 12),
      ("SetMaxDamage", "real", 100, 900),
      ("SetMaxDamageDistance", "real", 40, 120),
      ("SetMinFiringCharge", "real", 1, 4),
      ("SetNormalDischargeRate", "real", 0.5, 2),
      ("SetRechargeRate", "real", 0.05, 0.5)]),
    ("PulseWeaponProperty", ["Forward Disruptor", "Aft Disruptor", "Pulse Cannon"],
     [("SetMaxCondition", "real", 400, 2500),
      ("SetMaxDamage", "real", 200, 800),
      ("SetMaxDamageDistance", "real", 50, 90),
      ("SetCooldownTime", "real", 0.5, 6)]),
    ("TorpedoSystemProperty", ["Torpedoes", "Torpedo System"],
     [("SetMaxCondition", "real", 1000, 5000),
      ("SetMaxTorpedoes", "indexed-count", 5, 250)]),
    ("TorpedoTubeProperty", ["Forward Torpedo 1", "Forward Torpedo 2", "Aft Torpedo"],
     [("SetMaxCondition", "real", 300, 1800),
      ("SetReloadDelay", "real", 10, 60),
      ("SetMaxReady", "count", 1, 6)]),
    ("ImpulseEngineProperty", ["Impulse Engines"],
     [("SetMaxCondition", "real", 1000, 6000),
      ("SetMaxAccel", "real", 0.5, 4),
      ("SetMaxAngularAccel", "real", 0.05, 0.6),
      ("SetMaxSpeed", "real", 4, 12),
      ("SetMaxAngularVelocity", "real", 0.1, 0.8)]),
    ("RepairSubsystemProperty", ["Repair", "Engineering"],
     [("SetMaxCondition", "real", 1000, 6000),
      ("SetMaxRepairPoints", "real", 20, 200),
      ("SetNumRepairTeams", "count", 1, 8)]),
    ("SensorProperty", ["Sensor Array", "Long Range Sensors"],
     [("SetMaxCondition", "real", 1000, 6000),
      ("SetBaseSensorRange", "real", 400, 3000),
      ("SetMaxProbes", "count", 2, 40)]),
    ("PowerProperty", ["Warp Core", "Main Reactor"],
     [("SetMaxCondition", "real", 2000, 9000)]),
]

SHIELD_INDICES = ["prop.FRONT_SHIELDS", "prop.REAR_SHIELDS", "prop.TOP_SHIELDS",
                  "prop.BOTTOM_SHIELDS", "prop.LEFT_SHIELDS", "prop.RIGHT_SHIELDS"]

# Calls on the property that no option scales: the lines between the setters.
ORDINARY_CALLS = [
    "\tprop.SetCritical({flag})",
    "\tprop.SetTargetable({flag})",
    "\tprop.SetPrimary({flag})",
    "\tprop.SetRepairComplexity({small})",
    "\tprop.SetDisabledPercentage({fraction})",
    "\tprop.SetRadius({fraction})",
    "\tprop.SetPosition2D({small}, {small})",
    "\tprop.SetIconNum({count})",
    "\tkPosition = App.TGPoint3()",
    "\tkPosition.SetXYZ({coord}, {coord}, {coord})",
    "\tprop.SetPosition(kPosition)",
    "\tkForward = App.TGPoint3()",
    "\tkForward.SetXYZ({coord}, {coord}, {coord})",
    "\tprop.SetOrientation(kForward, kUp)",
    "\tprop.SetWeaponID({count})",
    "\tprop.SetGroups({count})",
    "\tprop.SetDamageRadiusFactor({fraction})",
    "\tprop.SetIconPositionX({count})",
    "\tprop.SetIconPositionY({count})",
    "\tprop.SetIconAboveShip({flag})",
]

COMMENTS = [
    "\t# Values tuned against the stock ships.",
    "\t# Keep these in step with the hardpoint file.",
    "\t# Balanced for multiplayer.",
    "\t#",
    "#####################################################################",
    "# Nothing below this line is read by the loader.",
]

FOLDER_WORDS = ["ships", "hardpoints", "federation", "klingon", "romulan", "cardassian",
                "ferengi", "kessok", "stations", "fighters", "prototypes", "legacy",
                "campaign", "multiplayer", "custom", "refits"]
SCRIPT_WORDS = ["galaxy", "sovereign", "akira", "nebula", "ambassador", "defiant", "intrepid",
                "warbird", "vorcha", "birdofprey", "keldon", "galor", "marauder", "shuttle",
                "starbase", "outpost", "freighter", "transport"]
# Files a mod carries that are no scripts; none of the names ends in "py".
OTHER_FILES = [("readme.txt", "text"), ("changes.txt", "text"), ("model.nif", "binary"),
               ("skin.tga", "binary"), ("loader.pyc", "binary"), ("notes.md", "text")]


def real_text(rng, low, high):
    value = rng.uniform(low, high)
    style = rng.random()
    if style < 0.5 and high >= 50:
        return "%d.0" % round(value)
    if style < 0.8:
        return "%.1f" % value if high >= 5 else "%.2f" % value
    return "%.6f" % value


def setter_lines(rng, name, form, low, high):
    """One or more calls of a setter (the indexed ones are called per index)."""
    lines = []
    if form == "real":
        lines.append("\tprop.%s(%s)" % (name, real_text(rng, low, high)))
    elif form == "count":
        lines.append("\tprop.%s(%d)" % (name, rng.randint(int(low), int(high))))
    elif form == "indexed-real":
        for index in SHIELD_INDICES:
            lines.append("\tprop.%s(%s, %s)" % (name, index, real_text(rng, low, high)))
    else:
        for index in range(rng.randint(1, 4)):
            lines.append("\tprop.%s(%d, %d)" % (name, index, rng.randint(int(low), int(high))))
    # Now and then a value the tool must leave as it is.
    if rng.random() < 0.01:
        lines[-1] = lines[-1].rsplit("(", 1)[0] + "(GetDefault())"
    return lines


def ordinary_line(rng):
    template = rng.choice(ORDINARY_CALLS)
    return template.format(flag=rng.randint(0, 1), small="%.1f" % rng.uniform(0, 5),
                           fraction="%.2f" % rng.random(), count=rng.randint(0, 120),
                           coord="%.6f" % rng.uniform(-3, 3))


def block(rng):
    kind, names, setters = rng.choice(SUBSYSTEMS)
    name = rng.choice(names)
    calls = []
    for setter in setters:
        calls.extend(setter_lines(rng, *setter))
    # Enough ordinary lines around the setters that they make about a third.
    ordinary = [ordinary_line(rng) for _ in range(max(0, 2 * len(calls) - 6 + rng.randint(-1, 1)))]
    body = calls + ordinary
    rng.shuffle(body)
    lines = ["\t#################################################",
             "\tprop = App.%s_Create(\"%s\")" % (kind, name)]
    lines += body
    lines += ["\tpObj.AddToSet(\"Scene Root\", prop)", ""]
    if rng.random() < 0.3:
        lines.insert(0, rng.choice(COMMENTS))
    return lines


def script_lines(rng, title, target):
    lines = ["###############################################################################",
             "#\tFilename:\t%s" % title,
             "#",
             "#\tSubsystem properties of one ship, loaded by the property loader.",
             "###############################################################################",
             "import App",
             "",
             "def LoadPropertySet(pObj):",
             "\t\"Sets up the subsystems of the ship.\"",
             "\tkUp = App.TGPoint3()",
             "\tkUp.SetXYZ(0.000000, 0.000000, 1.000000)",
             ""]
    while True:
        more = block(rng)
        if len(lines) + len(more) > target:
            break
        lines += more
    while len(lines) < target:
        lines.append(rng.choice(["", "\tpass", rng.choice(COMMENTS)]))
    return lines


def write_script(path, rng, target, calls=True):
    """A script of about `target` lines; without `calls`, the same kind of
    script with no call the tool scales (its setters read as getters) and a
    line end on every line: one the tool leaves as it is."""
    title = os.path.basename(path)
    lines = script_lines(rng, title, target)
    if not calls:
        lines = [line.replace(".Set", ".Get") for line in lines]
    end = "\r\n" if rng.random() < 0.2 else "\n"
    text = end.join(lines)
    # A few scripts end without a line end on their last line.
    if rng.random() >= 0.05 or not calls:
        text += end
    with open(path, "wb") as out:
        out.write(text.encode("ascii"))


def write_other(path, rng, kind):
    with open(path, "wb") as out:
        if kind == "text":
            out.write(("\n".join("Notes on the ships, line %d." % i
                                 for i in range(rng.randint(5, 60))) + "\n").encode("ascii"))
        else:
            out.write(rng.randbytes(rng.randint(1000, 40000)))


def make_folders(rng, count):
    """Relative folder paths, "" the top, grown one child at a time onto a
    folder picked at random, so fan-out and depth vary."""
    folders = [("", 0)]
    wanted = max(3, count // 20)
    used = set()
    while len(folders) < wanted:
        parent, depth = rng.choice(folders)
        if depth >= 4:
            continue
        name = rng.choice(FOLDER_WORDS)
        path = os.path.join(parent, name) if parent else name
        if path in used:
            path = "%s%d" % (path, len(folders))
        used.add(path)
        folders.append((path, depth + 1))
    return [path for path, _ in folders]


def generate(out_dir, seed, count, lines=(100, 600), calls_every=1):
    """`calls_every`: one script in that many has setter calls, the others
    none (0: no script has any)."""
    rng = random.Random(seed)
    folders = make_folders(rng, count)
    for folder in folders:
        os.makedirs(os.path.join(out_dir, folder), exist_ok=True)
    for number in range(count):
        folder = rng.choice(folders)
        name = "%s%d.py" % (rng.choice(SCRIPT_WORDS), number)
        calls = calls_every > 0 and number % calls_every == 0
        write_script(os.path.join(out_dir, folder, name), rng, rng.randint(*lines), calls)
    for number in range(max(1, count // 100)):
        name, kind = rng.choice(OTHER_FILES)
        write_other(os.path.join(out_dir, rng.choice(folders), "%d_%s" % (number, name)), rng,
                    kind)


def write_long_script(path, size, seed):
    """One script of about `size` bytes that is almost nothing but runs of
    setter calls: the case that shows the tool holds one line at a time."""
    rng = random.Random(seed)
    header = "import App\n\ndef LoadPropertySet(pObj):\n"
    written = 0
    with open(path, "wb") as out:
        out.write(header.encode("ascii"))
        written += len(header)
        while written < size:
            chunk = []
            for _ in range(2000):
                _, _, setters = rng.choice(SUBSYSTEMS)
                for setter in setters:
                    chunk.extend(setter_lines(rng, *setter))
            data = ("\n".join(chunk) + "\n").encode("ascii")
            out.write(data)
            written += len(data)


def write_long_line_script(path, size):
    """One script whose one long line of about `size` bytes, a string with a
    setter call every 64 KB of it, stands between two setter lines: the case
    that shows the tool holds no whole line that is too long to rewrite."""
    piece = ("# " + "x" * (64 * 1024) + "; Hull.SetMaxCondition(1); ").encode("ascii")
    with open(path, "wb") as out:
        out.write(b"import App\nHull.SetMaxCondition(5000.0)\nDESCRIPTION = ")
        for _ in range(size // len(piece)):
            out.write(piece)
        out.write(b"\nHull.SetMaxCondition(5000.0)\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--count", type=int, default=2000, help="number of scripts")
    parser.add_argument("--lines", type=int, nargs=2, default=(100, 600), metavar=("MIN", "MAX"),
                        help="lines of each script")
    parser.add_argument("--calls-every", type=int, default=1, metavar="N",
                        help="one script in N has setter calls (0: none has)")
    parser.add_argument("out_dir")
    arguments = parser.parse_args()
    if os.path.exists(arguments.out_dir) and os.listdir(arguments.out_dir):
        sys.exit("%s is not empty" % arguments.out_dir)
    generate(arguments.out_dir, arguments.seed, arguments.count, tuple(arguments.lines),
             arguments.calls_every)


if __name__ == "__main__":
    main()
