#!/usr/bin/env bash
# Runs every example command of the README (indented lines starting with build/flockwork,
# with their continuation lines) with fewer steps, in an empty folder, and checks that each
# ends with status 0 and writes every file it names. An orbit rule's example must fly in
# the infinite space, where orbits look like orbits. The experiment examples run one after
# another in one folder, as a reader following them would, on copies of their files cut to
# a few steps a run, their summary over the last step; a pipe's far side runs as the shell
# would run it.
set -u
exe=$(realpath "$1") readme=$2
failures=0
fail() { echo "FAIL $*"; failures=$((failures + 1)); }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

mapfile -t examples < <(awk '
  /^    build\/flockwork / || joining { line = line (joining ? " " : "") $0; joining = /\\$/ }
  line != "" && !joining { print line; line = "" }' "$readme" | sed -E 's/\\ +/ /g; s/ +/ /g; s/^ //')
[ ${#examples[@]} -ge 3 ] || fail "found ${#examples[@]} example commands in $readme"
n=0
for example in "${examples[@]}"; do
  n=$((n + 1))
  command=${example%% | *}
  pipe=""
  [ "$command" != "$example" ] && pipe=${example#* | }
  read -ra args <<<"${command#build/flockwork }"
  run=()
  outputs=()
  rule="" space=""
  folder="$tmp/$n"
  for ((i = 0; i < ${#args[@]}; i++)); do
    a=${args[i]}
    case $a in
      --steps) run+=(--steps 20); i=$((i + 1)); continue ;;
      --experiment)
        folder="$tmp/experiments"
        file=${args[i + 1]}
        mkdir -p "$folder/$(dirname "$file")"
        [ -f "$folder/$file" ] || sed -E 's/^steps *=.*/steps = 20/; s/^summary *=.*/summary = "end"/' "$(dirname "$readme")/$file" >"$folder/$file"
        ;;
      --out) case " ${args[*]} " in *" --list "*|*" --run "*) ;; *) outputs+=("${args[i + 1]}/table.csv") ;; esac ;;
      --record|--picture|--save-agents|--metrics|--trajectories) outputs+=("${args[i + 1]}") ;;
      --rule) rule=${args[i + 1]} ;;
      --space) space=${args[i + 1]} ;;
    esac
    run+=("$a")
  done
  if [ -n "$rule" ] && [ "$rule" -ge 18 ] && [ "$rule" -le 21 ] && [ "$space" != 2 ]; then
    fail "example $n flies orbit rule $rule outside the infinite space: $example"
  fi
  mkdir -p "$folder"
  if [ -n "$pipe" ]; then
    (cd "$folder" && set -o pipefail && "$exe" "${run[@]}" | bash -c "$pipe") >"$tmp/$n.log" 2>&1
  else
    (cd "$folder" && "$exe" "${run[@]}") >"$tmp/$n.log" 2>&1
  fi
  if [ $? != 0 ]; then
    fail "example $n ended with an error: $example"; cat "$tmp/$n.log"
  fi
  for out in "${outputs[@]}"; do
    [ -s "$folder/$out" ] || fail "example $n wrote no $out: $example"
  done
done
[ "$failures" = 0 ] && echo "README examples passed (${#examples[@]})"
exit $((failures > 0))
