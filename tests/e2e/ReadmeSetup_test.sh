#!/usr/bin/env bash
# Keeps the README's guide true: runs its setup example as a newcomer would, copied whole into a shell, in an
# empty home without XDG_CONFIG_HOME and with the built programs on PATH. The run must complete, leave the
# outputs the README names, and log what the README shows.
# usage: ReadmeSetup_test.sh README.md <folder of tesvu5extract> <folder of tesvu5rawgen>
set -euo pipefail
readme=$1
programs=$2:$3

# The lines of the fenced block between <!-- name --> and <!-- /name -->.
block() {
  awk -v first="<!-- $1 -->" -v last="<!-- /$1 -->" '
    $0 == first { inside = 1; next }
    $0 == last { inside = 0 }
    inside && /^```/ { fenced = !fenced; next }
    inside && fenced' "$readme"
}

work=$(mktemp -d "${TMPDIR:-/tmp}/readme-setup.XXXXXX")
trap 'rm -rf "$work"' EXIT
home=$work/home
# A Documents folder, as a home has: should the example's preferences not load, the defaults stay inside it.
mkdir -p "$home/Documents"
block setup-example >"$work/setup.sh"
block setup-log >"$work/expected.log"
[ -s "$work/setup.sh" ] || { echo "README.md has no setup-example block"; exit 1; }
[ -s "$work/expected.log" ] || { echo "README.md has no setup-log block"; exit 1; }

status=0
(cd "$home" && env -u XDG_CONFIG_HOME HOME="$home" PATH="$programs:$PATH" bash -e "$work/setup.sh") \
  >"$work/out" 2>"$work/err" || status=$?
failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }
[ "$status" -eq 0 ] || fail "the setup example ended with status $status"

# The names the example uses, as the README states them after the example.
dep=$home/projects/Tesvu5/mydep
[ -f "$dep/archive/raw.0001" ] || fail "raw.0001 was not archived"
[ -d "$dep/downloads" ] && [ -z "$(ls -A "$dep/downloads")" ] || fail "downloads is not empty"
[ "$(cat "$dep/mydep.rcd" 2>/dev/null)" = "1-100" ] || fail "the RCD file does not name records 1 to 100"
[ "$(cat "$dep/data/ctd01/2017195" 2>/dev/null | wc -l)" = 100 ] || fail "the day file does not hold 100 lines"
[ "$(sqlite3 "$dep/database/mydep.sqlite" 'SELECT COUNT(*) FROM Record' 2>/dev/null)" = 100 ] ||
  fail "the database does not hold 100 records"

# The log as the README shows it: time stamps aside, and the README's home in place of this one.
stamp='s/^[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}:[0-9]{2}: //'
sed -E "$stamp" "$work/expected.log" >"$work/expected"
sed -E -e "$stamp" -e "s|$home|/home/ana|g" "$work/err" >"$work/actual"
diff -u "$work/expected" "$work/actual" || fail "the log differs from the README's (- README, + run)"

if [ "$failures" -ne 0 ]; then
  echo "--- standard output of the example:"
  cat "$work/out"
  echo "--- standard error of the example:"
  cat "$work/err"
  exit 1
fi
echo "the README's setup example ran as written"
