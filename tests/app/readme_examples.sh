#!/usr/bin/env bash
# Runs every example command of the README (indented lines starting with build/flockwork,
# with their continuation lines) with fewer steps, in an empty folder, and checks that each
# ends with status 0 and writes every file it names. An orbit rule's example must fly in
# the infinite space, where orbits look like orbits.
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
  read -ra args <<<"${example#build/flockwork }"
  run=()
  outputs=()
  rule="" space=""
  for ((i = 0; i < ${#args[@]}; i++)); do
    a=${args[i]}
    case $a in
      --steps) run+=(--steps 20); i=$((i + 1)); continue ;;
      --record|--picture|--save-agents|--metrics) outputs+=("${args[i + 1]}") ;;
      --rule) rule=${args[i + 1]} ;;
      --space) space=${args[i + 1]} ;;
    esac
    run+=("$a")
  done
  if [ -n "$rule" ] && [ "$rule" -ge 18 ] && [ "$rule" -le 21 ] && [ "$space" != 2 ]; then
    fail "example $n flies orbit rule $rule outside the infinite space: $example"
  fi
  mkdir "$tmp/$n"
  if ! (cd "$tmp/$n" && "$exe" "${run[@]}") >"$tmp/$n.log" 2>&1; then
    fail "example $n ended with an error: $example"; cat "$tmp/$n.log"
  fi
  for out in "${outputs[@]}"; do
    [ -s "$tmp/$n/$out" ] || fail "example $n wrote no $out: $example"
  done
done
[ "$failures" = 0 ] && echo "README examples passed (${#examples[@]})"
exit $((failures > 0))
