#!/usr/bin/env bash
# Fleet runs on a real single-node SLURM cluster that this test starts and
# stops itself (tests/slurm/cluster): submit a two-task array of scaleprod,
# collect it with --wait into a history and a report, collect again (nothing
# added), then a job cancelled before its tasks ran (collect names them and
# exits 1). Exits 77 (skipped) without root or SLURM's packages.
# Usage: tests/slurm_cluster_test.sh BUILD_BIN_DIRECTORY
set -euo pipefail
bin=$(cd "${1:?the bin directory of a build}" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
sorvantel=$bin/sorvantel

for command in munged slurmctld slurmd sbatch sinfo squeue scancel; do
  command -v "$command" >/dev/null || { echo "skipped: $command is not installed (Debian: slurmctld slurmd slurm-client munge)"; exit 77; }
done
[[ $(id -u) -eq 0 ]] || { echo "skipped: the test cluster runs its daemons as root"; exit 77; }

work=$(mktemp -d)
cleanup() { "$here/slurm/cluster" stop "$work/cluster"; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$work/cluster" "$work/results"
export SLURM_CONF
SLURM_CONF=$("$here/slurm/cluster" start "$work/cluster" | sed -n 's/^SLURM_CONF=//p')

fail() { echo "FAILED: $*" >&2; exit 1; }
expect() { grep -qF -- "$2" <<<"$1" || fail "expected \"$2\" in: $1"; }

# A two-task array: both tasks run on this node, one after the other.
submitted=$("$sorvantel" --bin "$bin" submit scaleprod --partition debug --nodes-per-partition 2 \
            --threads 1,2 --repetitions 3 --results "$work/results" --time 10)
echo "$submitted"
job=$(sed -n 's/^job \([0-9]*\) on partition debug: 2 tasks.*/\1/p' <<<"$submitted")
[[ -n $job ]] || fail "no job id in: $submitted"

collected=$("$sorvantel" collect "$work/results" --job "$job" --wait --history "$work/history.sqlite" \
            -o "$work/fleet.html") || fail "collect exited $?: $collected"
echo "$collected"
expect "$collected" "2 of 2 tasks complete; history $work/history.sqlite: 2 runs added"
host=$(hostname -s)
for task in 0 1; do
  [[ -s $work/results/$job-$task-$host.json ]] || fail "no results file of task $task"
done
report=$(<"$work/fleet.html")
expect "$report" "Sorvantel fleet report"
expect "$report" "<td>$job</td><td>1</td><td>$host</td><td>COMPLETED</td>"
expect "$report" "Every host ran the same build"
expect "$report" "Speedup over one thread against team size for scaleprod"
history=$("$sorvantel" history scaleprod --history "$work/history.sqlite")
echo "$history"
[[ $(grep -c "$host" <<<"$history") -ge 4 ]] || fail "the history holds fewer than 2 runs at 2 teams: $history"

again=$("$sorvantel" collect "$work/results" --job "$job" --history "$work/history.sqlite" -o "$work/fleet.html")
expect "$again" "history $work/history.sqlite: 0 runs added, 2 already there"

# A job cancelled at once: its tasks leave no results, and collect says so.
submitted=$("$sorvantel" --bin "$bin" submit scaleprod --partition debug --nodes-per-partition 2 \
            --repetitions 2 --results "$work/results" --time 10)
cancelled=$(sed -n 's/^job \([0-9]*\) on partition debug.*/\1/p' <<<"$submitted")
scancel "$cancelled"
set +e
collected=$("$sorvantel" collect "$work/results" --job "$cancelled" --wait --history "$work/history.sqlite" \
            -o "$work/cancelled.html" 2>&1)
status=$?
set -e
echo "$collected"
[[ $status -eq 1 ]] || fail "collect of a cancelled job exited $status"
expect "$collected" "job $cancelled task 0"
expect "$collected" "job $cancelled task 1"
expect "$collected" "of 2 tasks complete"
