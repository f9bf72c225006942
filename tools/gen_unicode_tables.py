#!/usr/bin/python3
"""Writes src/text/unicode_tables.inc from the Unicode Character Database.

The tables hold the properties Alphabetic and White_Space, the general
categories Nd, Nl and No, and the full upper- and lower-case mappings (the
simple mappings of UnicodeData.txt overridden by the unconditional entries of
SpecialCasing.txt). The input is Debian's unicode-data package; the output is
byte-for-byte deterministic, so `--check` can tell whether the committed file
is what this script makes from the installed database.
"""

import argparse
import pathlib
import re
import sys

REPO = pathlib.Path(__file__).resolve().parent.parent
DEFAULT_UCD = pathlib.Path("/usr/share/unicode")
DEFAULT_OUTPUT = REPO / "src" / "text" / "unicode_tables.inc"
MAX_MAPPING = 3  # the longest full case mapping has three code points


def data_lines(path):
    """Yields the fields of every non-comment line of a UCD file."""
    with open(path, encoding="utf-8") as f:
        for line in f:
            line = line.split("#", 1)[0].strip()
            if line:
                yield [field.strip() for field in line.split(";")]


def parse_range(text):
    first, _, last = text.partition("..")
    return int(first, 16), int(last or first, 16)


def merge(ranges):
    """Sorts ranges and joins those that overlap or touch."""
    merged = []
    for first, last in sorted(ranges):
        if merged and first <= merged[-1][1] + 1:
            merged[-1] = (merged[-1][0], max(merged[-1][1], last))
        else:
            merged.append((first, last))
    return merged


def property_ranges(path, name):
    return merge(parse_range(f[0]) for f in data_lines(path) if f[1] == name)


def ucd_version(ucd):
    with open(ucd / "DerivedCoreProperties.txt", encoding="utf-8") as f:
        match = re.match(r"# DerivedCoreProperties-(\d+\.\d+\.\d+)\.txt", f.readline())
    if not match:
        sys.exit("gen_unicode_tables: no version in DerivedCoreProperties.txt header")
    return match.group(1)


def read_unicode_data(ucd):
    """Returns the Nd/Nl/No ranges and the simple upper and lower mappings."""
    numbers, upper, lower = [], {}, {}
    range_start = None
    for f in data_lines(ucd / "UnicodeData.txt"):
        cp, name, category = int(f[0], 16), f[1], f[2]
        if name.endswith(", First>"):
            range_start = cp
            continue
        first = range_start if name.endswith(", Last>") else cp
        range_start = None
        if category in ("Nd", "Nl", "No"):
            numbers.append((first, cp))
        if f[12]:
            upper[cp] = [int(f[12], 16)]
        if f[13]:
            lower[cp] = [int(f[13], 16)]
    return merge(numbers), upper, lower


def apply_special_casing(ucd, upper, lower):
    for f in data_lines(ucd / "SpecialCasing.txt"):
        # code; lower; title; upper; [condition;] -- conditional entries are skipped
        if len(f) > 4 and f[4]:
            continue
        cp = int(f[0], 16)
        lower[cp] = [int(x, 16) for x in f[1].split()]
        upper[cp] = [int(x, 16) for x in f[3].split()]


def emit_rows(items, per_line):
    lines = []
    for i in range(0, len(items), per_line):
        lines.append("    " + " ".join(items[i:i + per_line]))
    return "\n".join(lines)


def emit_ranges(name, ranges):
    items = [f"{{0x{a:X}, 0x{b:X}}}," for a, b in ranges]
    return f"inline constexpr CodeRange {name}[] = {{\n{emit_rows(items, 6)}\n}};\n"


def case_runs(single):
    """Encodes one-to-one mappings as runs {first, last, step, delta}.

    A run covers first, first + step, ... last, each mapping to itself plus
    delta; step is 2 for the alternating upper/lower pairs of many scripts.
    A step-2 run never skips a mapped code point, so runs do not interleave
    and a binary search on `first` finds the only candidate.
    """
    keys = sorted(single)
    runs, i = [], 0
    while i < len(keys):
        first = last = keys[i]
        delta = single[first] - first
        step, i = 1, i + 1
        if i < len(keys) and keys[i] - first in (1, 2):
            step = keys[i] - first
        while (i < len(keys) and keys[i] == last + step and single[keys[i]] - keys[i] == delta
               and (step == 1 or last + 1 not in single)):
            last, i = keys[i], i + 1
        if last == first:
            step = 1
        runs.append((first, last, step, delta))
    decoded = {cp: cp + d for a, b, s, d in runs for cp in range(a, b + 1, s)}
    if decoded != single:
        sys.exit("gen_unicode_tables: case runs do not reproduce the mapping")
    return runs


def emit_mapping(name, mapping):
    """Emits name##Runs for one-to-one mappings and name##Multi for the rest."""
    changed = {cp: t for cp, t in mapping.items() if t != [cp]}
    single = {cp: t[0] for cp, t in changed.items() if len(t) == 1}
    multi = {cp: t for cp, t in changed.items() if len(t) > 1}
    runs = [f"{{0x{a:X}, 0x{b:X}, {s}, {d}}}," for a, b, s, d in case_runs(single)]
    specials = []
    for cp in sorted(multi):
        target = multi[cp]
        if len(target) > MAX_MAPPING:
            sys.exit(f"gen_unicode_tables: mapping of U+{cp:04X} is longer than {MAX_MAPPING}")
        padded = target + [0] * (MAX_MAPPING - len(target))
        specials.append(f"{{0x{cp:X}, {{{', '.join(f'0x{t:X}' for t in padded)}}}}},")
    return (f"inline constexpr CaseRun {name}Runs[] = {{\n{emit_rows(runs, 4)}\n}};\n"
            f"inline constexpr CaseMulti {name}Multi[] = {{\n{emit_rows(specials, 3)}\n}};\n")


def generate(ucd):
    version = ucd_version(ucd)
    numbers, upper, lower = read_unicode_data(ucd)
    apply_special_casing(ucd, upper, lower)
    alphabetic = property_ranges(ucd / "DerivedCoreProperties.txt", "Alphabetic")
    white_space = property_ranges(ucd / "PropList.txt", "White_Space")
    parts = [
        "// Generated by tools/gen_unicode_tables.py from the Unicode Character Database\n"
        f"// {version} (Debian's unicode-data). Do not edit; run the tool instead.\n"
        "// Included by src/text/unicode.cpp, which defines CodeRange, CaseRun and CaseMulti.\n",
        f'inline constexpr char kUnicodeVersion[] = "{version}";\n',
        "// Derived property Alphabetic.\n" + emit_ranges("kAlphabetic", alphabetic),
        "// General category Nd, Nl or No.\n" + emit_ranges("kNumber", numbers),
        "// Property White_Space.\n" + emit_ranges("kWhiteSpace", white_space),
        "// Full upper-case mapping: one-to-one runs, then one-to-many (unused slots 0).\n" + emit_mapping("kToUpper", upper),
        "// Full lower-case mapping: one-to-one runs, then one-to-many (unused slots 0).\n" + emit_mapping("kToLower", lower),
    ]
    return "\n".join(parts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--ucd", type=pathlib.Path, default=DEFAULT_UCD,
                        help="folder of the Unicode Character Database files")
    parser.add_argument("--output", type=pathlib.Path, default=DEFAULT_OUTPUT)
    parser.add_argument("--check", action="store_true",
                        help="compare with the existing output instead of writing it")
    args = parser.parse_args()

    text = generate(args.ucd)
    if args.check:
        try:
            current = args.output.read_text(encoding="utf-8")
        except OSError as e:
            sys.exit(f"gen_unicode_tables: cannot read {args.output}: {e}")
        if current != text:
            sys.exit(f"gen_unicode_tables: {args.output} differs from what the tool makes "
                     f"from {args.ucd}; run tools/gen_unicode_tables.py")
        return
    with open(args.output, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)


if __name__ == "__main__":
    main()
