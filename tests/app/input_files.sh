#!/usr/bin/env bash
# Every file the program reads is refused at once when it cannot be what it should: a
# folder, a pipe, a device, a file far larger than its kind, a key nested past what the
# TOML reader can take. Each ends the command with its status and one line, never a
# crash or a wait, and before any run.
set -u
exe=$(realpath "$1")
failures=0
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp" || exit 1
mkdir folder
mkfifo pipe
truncate -s 2G sparse
# 50,000 dotted parts in one header: toml++ recurses once a part.
python3 -c "print('[' + '.'.join(['a'] * 50000) + ']')" > deep.toml
{ echo 'steps = 3'; cat deep.toml; } > deep-experiment.toml
printf 'steps = 3\nfield = "64x48"\n[scene]\npopulation = 5\n' > good.toml

check() { # what, expected status, expected line (grep -E), command...
  local what=$1 status=$2 pattern=$3
  shift 3
  local err rc
  err=$(timeout 20 "$@" 2>&1 >/dev/null); rc=$?
  if [ "$rc" != "$status" ] || ! grep -Eq -- "$pattern" <<<"$err" || [ "$(wc -l <<<"$err")" != 1 ]; then
    echo "FAIL $what: status $rc (want $status), stderr:"; echo "$err"
    failures=$((failures + 1))
  fi
}
headless=(env QT_QPA_PLATFORM=offscreen "$exe" --headless --steps 2 --field 64x48 --metrics "$tmp/m.csv")
for bad in "folder Is a directory" "pipe Not a regular file" "/dev/zero Not a regular file" \
           "sparse Larger than 1 MiB" "deep.toml deep.toml:1: a key of more than 256 dotted parts"; do
  set -- $bad
  file=$1; shift
  check "--scene $file" 2 "$*" "${headless[@]}" --scene "$file"
  printf 'steps = 3\n[scene]\nscene = "%s"\n' "$file" > scene-experiment.toml
  check "scene file $file of an experiment" 2 "$*" "$exe" --experiment scene-experiment.toml --out out-scene --list
done
for bad in "folder Is a directory" "pipe Not a regular file" "/dev/zero Not a regular file" \
           "sparse Larger than 16 MiB" "deep-experiment.toml deep-experiment.toml:2: a key of more than 256"; do
  set -- $bad
  file=$1; shift
  for command in --list --collect --slurm ""; do
    check "--experiment $file $command" 2 "$*" "$exe" --experiment "$file" --out out $command
  done
done
# An agent file named in an experiment is looked at before any run; on the command line,
# before the first step.
truncate -s 600M big-agents
for bad in "folder Is a directory" "pipe Not a regular file" "/dev/zero Not a regular file" \
           "big-agents Larger than 512 MiB"; do
  set -- $bad
  file=$1; shift
  printf 'steps = 3\nfield = "64x48"\n[scene]\nopen-agents = "%s"\n' "$file" > agents.toml
  for command in --list ""; do
    check "open-agents = $file $command" 2 "open-agents: cannot read the file .*$*" \
      "$exe" --experiment agents.toml --out out-agents $command
  done
  check "--open-agents $file" 1 "$*" "${headless[@]}" --open-agents "$file"
done
[ ! -e out-agents/runs/0.csv ] || { echo "FAIL an experiment ran with an agent file it cannot read"; failures=$((failures + 1)); }
# The hint to --help is for mistakes on the command line, and only those.
echo 'population = 2' > small.toml
check "a mistake in a scene file" 2 '^flockwork: small.toml:1: population' "${headless[@]}" --scene small.toml
err=$("${headless[@]}" --population 2 2>&1)
grep -q "^Try 'flockwork --help'.$" <<<"$err" || { echo "FAIL a command-line mistake lost its hint: $err"; failures=$((failures + 1)); }
[ "$failures" = 0 ] && echo "input files passed"
exit $((failures > 0))
