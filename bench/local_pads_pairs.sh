#!/usr/bin/env bash
# Local pads in real time, two builds side by side: local_pads_bench of build A and of build B (the
# same benchmark source built against two trees, for example this one and an earlier commit), run
# one after the other for every row (96 kHz / 32, 48 kHz / 64, 44.1 kHz / 512; 16 and 160 pads),
# ROUNDS times in alternation (A, B, A, B, ...), on one home folder whose pad files both read.
# Each run prints its own line; then a line a row and build: the means, 99th percentiles and late
# blocks of every round, and their medians. The load average before and after is printed too: the
# figures are the thread's CPU time, which the other processes of a busy machine leave out, but
# not the cache and memory they share with it.
#
# Usage: bench/local_pads_pairs.sh BENCH_A BENCH_B [ROUNDS] [SECONDS]   (defaults 3 and 10)
set -euo pipefail
a=$1
b=$2
rounds=${3:-3}
seconds=${4:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
rows=("96000 32" "48000 64" "44100 512")
echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# The pad files are made once (by build A), before any measurement.
"$a" "$work" 48000 64 160 1 >/dev/null
declare -A lines
for row in "${rows[@]}"; do
    for pads in 16 160; do
        for ((r = 1; r <= rounds; ++r)); do
            for which in A B; do
                bench=$a
                [ "$which" = B ] && bench=$b
                # shellcheck disable=SC2086
                out=$("$bench" "$work" $row "$pads" "$seconds")
                echo "$which: $out"
                lines["$row $pads $which"]+="$out"$'\n'
            done
        done
    done
done
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "thread CPU % of the block per round (mean / p99 / late blocks), and the medians:"
median() { tr ' ' '\n' | grep -v '^$' | sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
for row in "${rows[@]}"; do
    for pads in 16 160; do
        for which in A B; do
            text=${lines["$row $pads $which"]}
            fields=$(sed -n 's/.*thread CPU % of block: mean *\([0-9.]*\) p99 *\([0-9.]*\) max *[0-9.]*, late *\([0-9]*\).*/\1 \2 \3/p' <<<"$text")
            means=$(awk '{printf "%s ", $1}' <<<"$fields")
            p99s=$(awk '{printf "%s ", $2}' <<<"$fields")
            lates=$(awk '{printf "%s ", $3}' <<<"$fields")
            rss=$(grep -o 'RSS MB: .*' <<<"$text" | tail -n 1)
            printf '%5s Hz %4s %3s pads %s | mean %-24s median %6s | p99 %-24s median %6s | late %-14s median %4s | %s\n' \
                $row "$pads" "$which" "$means" "$(median <<<"$means")" "$p99s" "$(median <<<"$p99s")" "$lates" \
                "$(median <<<"$lates")" "$rss"
        done
    done
done
