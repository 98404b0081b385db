#!/usr/bin/env bash
# An experiment's Slurm script on a real one-node Slurm: munged, slurmctld and slurmd
# started here under a temporary folder and stopped by their process ids at the end.
# The table collected by the dependent job must be the local run's, byte for byte.
set -u
exe=$1
if [ "$(id -u)" != 0 ]; then
  echo "SKIP: starting slurmd needs root (it runs jobs as their users)"; exit 0
fi
for tool in munged slurmctld slurmd sbatch squeue; do
  command -v "$tool" >/dev/null || { echo "FAIL: $tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
tmp=$(mktemp -d)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null; done
  rm -rf "$tmp"
}
trap cleanup EXIT
fail() { echo "FAIL: $*"; for log in "$tmp"/*.log "$tmp"/out*/slurm-*.out; do [ -f "$log" ] && { echo "== $log"; tail -20 "$log"; }; done; exit 1; }

host=$(hostname -s)
mem=$(awk '/MemTotal/ { print int($2 / 1024 / 2) }' /proc/meminfo)
# Ports of their own, so that a Slurm already on this host is left alone.
base=$((20000 + $$ % 20000))
mkdir -p "$tmp/state" "$tmp/spool" "$tmp/munge"
chmod 711 "$tmp/munge"
dd if=/dev/urandom of="$tmp/munge/munge.key" bs=1024 count=1 status=none
chmod 400 "$tmp/munge/munge.key"
cat > "$tmp/slurm.conf" <<CONF
ClusterName=flockworktest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$base
SlurmdPort=$((base + 1))
AuthType=auth/munge
AuthInfo=socket=$tmp/munge/socket
CredType=cred/munge
SlurmUser=root
SlurmdUser=root
StateSaveLocation=$tmp/state
SlurmdSpoolDir=$tmp/spool
SlurmctldPidFile=$tmp/slurmctld.pid
SlurmdPidFile=$tmp/slurmd.pid
SlurmctldLogFile=$tmp/slurmctld.log
SlurmdLogFile=$tmp/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MpiDefault=none
SchedulerType=sched/builtin
SelectType=select/cons_tres
SelectTypeParameters=CR_CPU_Memory
ReturnToService=2
# Small, so that the seven runs left need two arrays, as thousands would on a real cluster.
MaxArraySize=4
NodeName=$host NodeAddr=127.0.0.1 CPUs=$(nproc) RealMemory=$mem State=UNKNOWN
PartitionName=test Nodes=$host Default=YES MaxTime=INFINITE State=UP
CONF
export SLURM_CONF=$tmp/slurm.conf

munged --force --foreground --socket="$tmp/munge/socket" --key-file="$tmp/munge/munge.key" \
  --pid-file="$tmp/munge/munged.pid" --log-file="$tmp/munged.log" --seed-file="$tmp/munge/seed" \
  >"$tmp/munged.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 50); do [ -S "$tmp/munge/socket" ] && break; sleep 0.1; done
slurmctld -D -i -f "$tmp/slurm.conf" >"$tmp/slurmctld.out.log" 2>&1 &
pids+=($!)
slurmd -D -f "$tmp/slurm.conf" -N "$host" >"$tmp/slurmd.out.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do sinfo -h -o %T 2>/dev/null | grep -Eq '^idle' && break; sleep 0.2; done
sinfo -h -o %T 2>/dev/null | grep -Eq '^idle' || fail "the node did not come up"

cat > "$tmp/small.toml" <<'TOML'
steps = 40
field = "96x64"
seed = 5
repetitions = 2
measure = "every 10"
[scene]
rule = 2
population = 30
[vary]
radius = [30, 90]
variation = [0, 150]
TOML
"$exe" --experiment "$tmp/small.toml" --out "$tmp/local" --jobs 2 2>/dev/null || fail "the local run failed"
# A folder whose name sbatch and Slurm's file name patterns would each read otherwise.
out="$tmp/out 50% it's #1"
# One run done before: the array covers only the others.
"$exe" --experiment "$tmp/small.toml" --out "$out" --run 3 2>/dev/null || fail "--run 3 failed"
submitted=$("$exe" --experiment "$tmp/small.toml" --out "$out" --slurm --submit) || fail "submitting failed: $submitted"
script="$out/experiment.sbatch"
grep -q '^#SBATCH --array=0-2$' "$script" || fail "the first array is not runs 0-2: $(grep array "$script")"
grep -q -- '--array=0-3 --export=ALL,FLOCKWORK_RUN_BASE=4 ' <<<"$submitted" || fail "runs 4-7 are not a second array: $submitted"
grep -q '^#SBATCH --cpus-per-task=1$' "$script" || fail "a task takes more than one core"
grep -q '^#SBATCH --time=' "$script" || fail "a task has no time limit"
grep -q -- '--job-name=flockwork-collect .*--time=.* --mem=' <<<"$submitted" || fail "the collect job asks for no time or memory: $submitted"
for _ in $(seq 600); do
  [ -z "$(squeue -h 2>/dev/null)" ] && [ -f "$out/table.csv" ] && break
  sleep 0.2
done
[ -f "$out/table.csv" ] || fail "no table after two minutes; queue: $(squeue 2>&1)"
cmp "$tmp/local/table.csv" "$out/table.csv" || fail "the table from Slurm differs from the local one"
cmp "$tmp/local/summary.csv" "$out/summary.csv" || fail "the summary from Slurm differs from the local one"
tasks=$(find "$out" -maxdepth 1 -regex '.*/slurm-[0-9]+_[0-9]\.out' | wc -l)
[ "$tasks" = 7 ] || fail "not an output file for each of the 7 tasks in the folder: $(ls "$out")"
find "$out" -maxdepth 1 -regex '.*/slurm-collect-[0-9]+\.out' | grep -q . || fail "no output file of the collect job: $(ls "$out")"
echo "PASS: Slurm's array and its collect job gave the local table"
