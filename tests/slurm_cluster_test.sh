#!/usr/bin/env bash
# Fleet runs on a real single-node SLURM cluster that this test starts and
# stops itself (tests/slurm/cluster, partitions debug and second on its one
# node): two nodes of one partition are refused (the tasks of a job get
# distinct nodes, and it has one); one node in each of the two partitions is two jobs of one
# task, collected with --wait into a history and a report, collected again
# (nothing added); then a job cancelled before its task ran (collect names
# it and exits 1). Exits 77 (skipped) without root or SLURM's packages.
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

# Two distinct nodes of a one-node partition: refused before sbatch is asked.
set +e
refused=$("$sorvantel" --bin "$bin" submit scaleprod --partition debug --nodes-per-partition 2 \
          --repetitions 3 --results "$work/results" --time 10 2>&1)
status=$?
set -e
echo "$refused"
[[ $status -eq 1 ]] || fail "two nodes of a one-node partition: submit exited $status"
expect "$refused" "partition debug has 1 node: 2 distinct nodes (--nodes-per-partition) cannot be had there"

# One node in each partition: two jobs, both on this node.
submitted=$("$sorvantel" --bin "$bin" submit scaleprod --partition debug,second \
            --threads 1,2 --repetitions 3 --results "$work/results" --time 10)
echo "$submitted"
first=$(sed -n 's/^job \([0-9]*\) on partition debug: 1 task.*/\1/p' <<<"$submitted")
second=$(sed -n 's/^job \([0-9]*\) on partition second: 1 task.*/\1/p' <<<"$submitted")
[[ -n $first && -n $second ]] || fail "no job ids in: $submitted"

collected=$("$sorvantel" collect "$work/results" --job "$first,$second" --wait --history "$work/history.sqlite" \
            -o "$work/fleet.html") || fail "collect exited $?: $collected"
echo "$collected"
expect "$collected" "2 of 2 tasks complete; history $work/history.sqlite: 2 runs added"
host=$(hostname -s)
for job in "$first" "$second"; do
  [[ -s $work/results/$job-0-$host.json ]] || fail "no results file of job $job"
  [[ $(<"$work/results/$job-0-$host.status") == 0 ]] || fail "job $job: status $(<"$work/results/$job-0-$host.status")"
done
report=$(<"$work/fleet.html")
expect "$report" "Sorvantel fleet report"
expect "$report" "<td>$second</td><td>0</td><td>$host</td><td>COMPLETED</td>"
expect "$report" "Every host ran the same build"
expect "$report" "Speedup over one thread against team size for scaleprod"
history=$("$sorvantel" history scaleprod --history "$work/history.sqlite")
echo "$history"
[[ $(grep -c "$host" <<<"$history") -ge 4 ]] || fail "the history holds fewer than 2 runs at 2 teams: $history"

again=$("$sorvantel" collect "$work/results" --job "$first,$second" --history "$work/history.sqlite" -o "$work/fleet.html")
expect "$again" "history $work/history.sqlite: 0 runs added, 2 already there"

# A job cancelled at once: its task leaves no results, and collect says so.
submitted=$("$sorvantel" --bin "$bin" submit scaleprod --partition debug \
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
expect "$collected" "0 of 1 task complete"
