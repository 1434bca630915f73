"""The throughput model of the occupancy steppers, from the SASS of their kernels and a host
count of how often each source line runs (see docs/explanation/throughput-model.md).

Usage: throughput_model.py COUNTS_DIR ARCH.sass... [--header FILE] [--loops]
  COUNTS_DIR holds, for each method and channel count, METHOD-CHANNELS.json (gcov's JSON of a
  run of throughput_counts) and METHOD-CHANNELS.steps (its cell-steps); each SASS is the
  disassembly (nvdisasm --print-line-info-inline) of throughput_kernels.cu for one architecture,
  named ARCH.sass.

Per kernel, the SASS is split into basic blocks and loops (a backward branch closes a loop).
A block runs, per cell-step, as often as the least counted host line among its instructions'
lines, capped by its innermost loop's trips (the host count of the line that closes the loop, one
more than the trips for each entry into the loop) and at one outside every loop. A line that the SASS holds in several copies (a loop unrolled
over the states, a function inlined at two places) shares its count evenly among them. The
lines of the draws, of the IEEE arithmetic and of the kernel itself, which many places share,
stand for the first line of their chain of inlined calls that is not one of them; a block with
no counted line runs as often as the last counted block before it in its loop. The loads and
stores of the cell's occupancy and record count once each per cell-step (on whichever path
makes them); those of the table and the rates run as their blocks do, served by the caches,
since every cell reads the same few hundred bytes. The subroutines that the kernel calls (the
slow paths of division and square root, for operands near the ends of the range) count as
never run.
"""
import argparse
import collections
import json
import os
import re
import sys

METHODS = ["per_channel", "multinomial", "gillespie"]
CHANNELS = [10, 100, 1000]
SHARED_LINES = ("gpurng/saru.h", "gating/ieee_math.h", "bench/gating/throughput_kernels.cu")
# The calls counted on the host and reported beside the figures, by the demangled name: a
# draw is one step of the Weyl sequence, whichever of the record's calls makes it.
CALLS = {"draws": r"\bsaru::next_weyl\(unsigned int\)", "binomials": r"binomial::draw<.*\(int, .*Trial const&"}
CELL_STATE = "bench/gating/throughput_cell.h"  # the occupancy and record loads and stores

# Published peak rates: (name, SMs, boost clock GHz, FP64 results per SM per clock, issue
# slots per SM per clock, memory bandwidth GB/s, architecture whose SASS it runs).
GPUS = [
    ("A100 SXM4 40GB", 108, 1.410, 32, 128, 1555, "sm_80"),
    ("H100 SXM5 80GB", 132, 1.980, 64, 128, 3350, "sm_90"),
    ("RTX 4090", 128, 2.520, 2, 128, 1008, "sm_80"),
]


def source_name(path):
    """The path from the tree's top directory, as both the SASS and gcov name a source."""
    path = os.path.normpath(path)
    starts = [m.start() for m in re.finditer(r"(?:^|/)(?:bench|gating|gpurng|gpu|modules)/", path)]
    return path[starts[0]:].lstrip("/") if starts else path


def host_counts(counts_dir, method, channels):
    """{(file, line): count per cell-step} of the lines that the host build has code for."""
    stem = os.path.join(counts_dir, f"{method}-{channels}")
    steps = int(open(stem + ".steps").read().split()[0])
    counts = collections.Counter()
    for document in open(stem + ".json"):
        for entry in json.loads(document)["files"]:
            name = source_name(entry["file"])
            for line in entry["lines"]:
                counts[name, line["line_number"]] += line["count"]
            for function in entry["functions"]:
                for part, pattern in CALLS.items():
                    if re.search(pattern, function["demangled_name"]):
                        counts[part] += function["execution_count"]
    return {key: value / steps for key, value in counts.items()}


def counted_line(chain):
    """The line whose host count tells how often an instruction runs: its own, or for a line
    that many places share, the first line of its chain of inlined calls that is not; None
    where none is. nvdisasm gives the chain innermost first, each with the line it is inlined
    at."""
    for location in chain:
        for file, number in (location[:2], location[2:]):
            if file and source_name(file) not in SHARED_LINES:
                return source_name(file), int(number)
    return None


def parse_kernels(listing):
    """{method index: [(opcode, text, (file, line), branch target)], labels}"""
    kernels = {}
    sections = re.split(r"\n//-+ \.text\.(\S+) -+\n", listing)
    for name, body in zip(sections[1::2], sections[2::2]):
        method = re.search(r"step_cellsILNS_6MethodE(\d)E", name)
        if not method:
            continue
        instrs, labels, line, chain = [], {}, None, []
        for raw in body.splitlines():
            if re.match(r"\s*\$__internal", raw) or raw.startswith("$__internal"):
                break  # the subroutines after the kernel: the slow paths
            found = re.match(r'\s*//## File "([^"]+)", line (\d+)'
                             r'(?: inlined at "([^"]+)", line (\d+))?', raw)
            if found:
                chain.append(found.groups())
                continue
            label = re.match(r"^(\.L_x_\d+):", raw)
            if label:
                labels[label.group(1)] = len(instrs)
                continue
            found = re.match(r"\s*/\*[0-9a-f]{4,}\*/\s+(.*?)\s*;", raw)
            if found:
                if chain:
                    line, chain = counted_line(chain), []
                text = found.group(1)
                opcode = re.sub(r"^@!?U?P\w+\s+", "", text).split()[0]
                target = re.search(r"`\((\.L_x_\d+)\)", text)
                instrs.append((opcode, text, line, target.group(1) if target else None))
        kernels[int(method.group(1))] = (instrs, labels)
    return kernels


def is_fp64(opcode):
    """FP64 arithmetic, comparisons and conversions (DEPBAR, a barrier, is not), and the
    reciprocal seeds of FP64 division and square root."""
    return (opcode.startswith("D") and not opcode.startswith("DEPBAR")) or "F64" in opcode \
        or opcode.startswith(("MUFU.RCP64H", "MUFU.RSQ64H"))


def memory_bytes(opcode):
    """Bytes per thread that a global load, store or atomic moves, else 0."""
    if not opcode.startswith(("LDG", "STG", "ATOMG", "RED.")):
        return 0
    width = re.search(r"\.(64|128)\b", opcode)
    return int(width.group(1)) // 8 if width else 4


def blocks_and_loops(instrs, labels):
    """The basic blocks [(first, past the last)] and the loops [(head, closing branch)]."""
    starts = {0} | set(labels.values())
    for i, (opcode, _, _, target) in enumerate(instrs):
        if target or opcode.startswith(("EXIT", "RET", "BRA", "CALL")):
            starts.add(i + 1)
    starts = sorted(s for s in starts if s < len(instrs))
    blocks = [(a, b) for a, b in zip(starts, starts[1:] + [len(instrs)])]
    loops = [(labels[target], i) for i, (opcode, _, _, target) in enumerate(instrs)
             if target and opcode.startswith("BRA") and labels[target] < i]
    return blocks, loops


def innermost_loops(blocks, loops):
    """The innermost loop around each block, None outside every loop."""
    found = []
    for a, b in blocks:
        enclosing = [l for l in loops if l[0] <= a and b - 1 <= l[1]]
        found.append(min(enclosing, key=lambda l: l[1] - l[0]) if enclosing else None)
    return found


def copies_of_lines(instrs, blocks, innermost):
    """{line: the copies of it in the SASS}: the innermost loops around its instructions that
    hold none of the others (a loop's set-up in the loop around it is not a copy). A loop
    that the compiler unrolled (over the states, say) or a function inlined at two places
    leaves several copies of a line, whose host count they share."""
    loops_of = collections.defaultdict(set)
    for (a, b), loop in zip(blocks, innermost):
        if loop:
            for instr in instrs[a:b]:
                loops_of[instr[2]].add(loop)
    return {line: sum(1 for l in held if not any(o != l and l[0] <= o[0] and o[1] <= l[1]
                                                  for o in held))
            for line, held in loops_of.items()}


def block_runs(instrs, labels, counts):
    """The blocks, the runs of each per cell-step, and {loop: trips per cell-step}. A loop's
    trips are its closing line's count, which holds one more for each entry into the loop."""
    blocks, loops = blocks_and_loops(instrs, labels)
    innermost = innermost_loops(blocks, loops)
    copies = copies_of_lines(instrs, blocks, innermost)

    def count(line):
        return counts[line] / copies.get(line, 1)

    trips = {}
    last_runs = {}  # innermost loop (None outside loops) -> the runs of its last counted block
    runs = []
    for (a, b), loop in zip(blocks, innermost):
        if loop and loop not in trips:
            closing = instrs[loop[1]][2]
            trips[loop] = count(closing) if closing in counts else 1.0
        cap = trips[loop] if loop else 1.0
        counted = [count(i[2]) for i in instrs[a:b] if i[2] in counts]
        block = min(counted + [cap]) if counted else min(last_runs.get(loop, cap), cap)
        if counted:
            last_runs[loop] = block
        runs.append(block)
    return blocks, runs, trips


def kernel_figures(instrs, labels, counts):
    """A kernel's FP64 and other instructions, cell and table bytes, draws and binomial draws,
    per cell-step."""
    blocks, runs, _ = block_runs(instrs, labels, counts)
    totals = collections.Counter()
    cell_accesses = set()  # each load and store of the cell's state, once, on whichever path
    for (a, b), block in zip(blocks, runs):
        for opcode, text, line, target in instrs[a:b]:
            if opcode.startswith("NOP") or (target and labels.get(target) == a == b - 1):
                continue  # padding, and the trap at the kernel's end
            totals["fp64" if is_fp64(opcode) else "other"] += block
            moved = memory_bytes(opcode)
            if moved and line and line[0] == CELL_STATE:
                cell_accesses.add((line, opcode, re.sub(r"^.*?\[", "[", text)))
            elif moved:
                totals["table_bytes"] += block * moved
    totals["cell_bytes"] = sum(memory_bytes(opcode) for _, opcode, _ in cell_accesses)
    for part in CALLS:
        totals[part] = counts.get(part, 0.0)
    return totals


def loop_trips(instrs, labels, counts):
    """[(closing line, instructions in the loop, trips per cell-step)] of each loop."""
    _, _, trips = block_runs(instrs, labels, counts)
    return [(instrs[end][2], end - start + 1, runs)
            for (start, end), runs in sorted(trips.items()) if instrs[end][2] in counts]


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("counts_dir")
    parser.add_argument("listings", nargs="+", metavar="ARCH.sass")
    parser.add_argument("--header", help="also write the counts as a C++ header")
    parser.add_argument("--loops", action="store_true",
                        help="also print each kernel's loops and their trips per cell-step")
    options = parser.parse_args(argv)
    counts = {(m, c): host_counts(options.counts_dir, m, c) for m in METHODS for c in CHANNELS}
    figures, trips = {}, {}
    for listing in options.listings:
        arch = os.path.basename(listing).removesuffix(".sass")
        kernels = parse_kernels(open(listing).read())
        if sorted(kernels) != [0, 1, 2]:
            sys.exit(f"throughput_model: {listing} does not hold the three steppers' kernels")
        for k, method in enumerate(METHODS):
            for c in CHANNELS:
                figures[arch, method, c] = kernel_figures(*kernels[k], counts[method, c])
                trips[arch, method, c] = loop_trips(*kernels[k], counts[method, c])
    print_tables(figures)
    if options.loops:
        print_loops(trips)
    if options.header:
        write_header(options.header, figures)


def print_loops(trips):
    print()
    print("Loops: the source line that closes each, its instructions, trips per cell-step:")
    for (arch, method, c), rows in in_order(trips):
        print(f"{arch} {method} m = {c}:")
        for (file, line), size, runs in rows:
            print(f"  {file}:{line:<5} {size:5d} instructions {runs:10.2f} trips")


def in_order(figures):
    """The figures by architecture, then method as METHODS lists them, then channel count."""
    return sorted(figures.items(), key=lambda item: (item[0][0], METHODS.index(item[0][1]),
                                                     item[0][2]))


def print_tables(figures):
    print("Per cell-step, five-state potassium at the 40 mV clamp, dt = 0.1 ms (model):")
    print(f"{'arch':6} {'method':12} {'m':>5} {'draws':>8} {'binomials':>9} {'FP64':>9} {'other':>9} "
          f"{'cell B':>7} {'table B':>9}")
    for (arch, method, c), f in in_order(figures):
        print(f"{arch:6} {method:12} {c:5d} {f['draws']:8.1f} {f['binomials']:9.2f} {f['fp64']:9.0f} {f['other']:9.0f} "
              f"{f['cell_bytes']:7.0f} {f['table_bytes']:9.0f}")
    print()
    print("Modelled best-case cell-steps/s (a model until a GPU run confirms it):")
    print(f"{'GPU':16} {'method':12} {'m':>5} {'FP64 bound':>11} {'issue bound':>12} "
          f"{'memory bound':>13} {'model':>10}  bound by")
    for name, sms, ghz, fp64, issue, bandwidth, arch in GPUS:
        for method in METHODS:
            for c in CHANNELS:
                f = figures.get((arch, method, c))
                if f is None:
                    continue
                bounds = model(f, sms, ghz, fp64, issue, bandwidth)
                limit = min(bounds, key=bounds.get)
                print(f"{name:16} {method:12} {c:5d} {bounds['FP64']:11.3g} {bounds['issue']:12.3g} "
                      f"{bounds['memory']:13.3g} {bounds[limit]:10.3g}  {limit}")


def model(f, sms, ghz, fp64, issue, bandwidth):
    clock = sms * ghz * 1e9
    inf = float("inf")
    return {
        "FP64": clock * fp64 / f["fp64"] if f["fp64"] else inf,
        "issue": clock * issue / (f["fp64"] + f["other"]),
        "memory": bandwidth * 1e9 / f["cell_bytes"] if f["cell_bytes"] else inf,
    }


def write_header(path, figures):
    rows = []
    for (arch, method, c), f in in_order(figures):
        rows.append(f"    {{{int(arch.removeprefix('sm_'))}, Method::{method}, {c}, {f['fp64']:.1f}, "
                    f"{f['other']:.1f}, {f['cell_bytes']:.1f}}},")
    text = f"""// Generated by bench/gating/throughput_model --header: the throughput model's counts per
// cell-step of the steppers' kernels (bench/gating/throughput_kernels.cu), for the potassium
// scheme at the clamp. Regenerate it after a change to the steppers.
#pragma once

#include "bench/gating/throughput_cell.h"

#include <cstdint>

namespace throughput {{

struct ModelledCounts {{
  std::int32_t architecture;  // the SASS counted: sm_80 as 80
  Method method;
  std::int32_t channels;
  double fp64;        // FP64 instructions per cell-step
  double other;       // all other instructions per cell-step
  double cell_bytes;  // device memory bytes of the cell's occupancy and record per cell-step
}};

inline constexpr ModelledCounts modelled_counts[] = {{
{chr(10).join(rows)}
}};

}}  // namespace throughput
"""
    temporary = path + ".partial"
    with open(temporary, "w") as out:
        out.write(text)
    os.replace(temporary, path)


if __name__ == "__main__":
    main(sys.argv[1:])
