#!/usr/bin/env bash
# The gating program across MPI ranks: the table and the cells' file are the same bytes for
# 1 to 4 ranks as for the single-process build, and a failure on the ranks ends them all with
# status 2, the files already there kept.
#   gating_mpi_check.sh MPIEXEC GATING GATING_MPI
set -u
mpiexec=$1 gating=$2 gating_mpi=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
flags=(--oversubscribe)
[ "$(id -u)" = 0 ] && flags+=(--allow-run-as-root)
run=(--grid 5x3x2 --duration 2 --seed 5 --start steady --method multinomial
     --conducting 5 --conductance 20 --reversal -12)
# Open MPI keeps what MPI_Init allocates (some in plugins it has unloaded) past MPI_Finalize:
# under the sanitizers' leak check the ranks would report its allocations, not ours. The
# single-process build's run keeps the check.
export ASAN_OPTIONS="${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0"
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

ASAN_OPTIONS=${ASAN_OPTIONS%detect_leaks=0} "$gating" "${run[@]}" --output "$work/t0.txt" \
  --cells-output "$work/c0.npy" || fail "single process"
for p in 1 2 3 4; do
  "$mpiexec" "${flags[@]}" -np "$p" "$gating_mpi" "${run[@]}" \
    --output "$work/t$p.txt" --cells-output "$work/c$p.npy" || fail "$p ranks: status $?"
  cmp -s "$work/t0.txt" "$work/t$p.txt" || fail "$p ranks: the table differs"
  cmp -s "$work/c0.npy" "$work/c$p.npy" || fail "$p ranks: the cells' file differs"
done

# Refused on every rank during the run, and before it on rank 0 alone.
echo kept > "$work/t.txt"
echo kept > "$work/c.npy"
for refused in "--drawing through-array --scheme two-state --channels 2000000 --grid 1x1x3 \
--duration 2000 --record-every 2000" "--grid 1x1x2" \
                "--grid 1000x1000x1000 --duration 2000 --record-every 0.1"; do
  # shellcheck disable=SC2086
  "$mpiexec" "${flags[@]}" -np 3 "$gating_mpi" $refused --output "$work/t.txt" \
    --cells-output "$work/c.npy" >/dev/null 2>&1
  status=$?
  [ "$status" = 2 ] || fail "'$refused': status $status, not 2"
  [ "$(cat "$work/t.txt")" = kept ] && [ "$(cat "$work/c.npy")" = kept ] ||
    fail "'$refused': a file was changed"
done
ls "$work" | grep -q partial && fail "a partial file was left"
[ "$failures" = 0 ] && echo "same bytes for 1 to 4 ranks; refusals end every rank"
exit $((failures > 0))
