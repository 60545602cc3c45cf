#!/usr/bin/env bash
# Whole-run benchmark: 200 raw files holding 1,000,000 records through `tesvu5extract -f --nosql`, beside a bare
# loop that opens, appends and closes the same day files and flushes each to disk once per raw file; then 5,000
# records with the database on, beside a bare SQLite loop of one transaction per record. Prints wall time, peak
# memory and rates.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null
B=$PWD/build
work=$(mktemp -d "${TMPDIR:-/tmp}/tesvu5bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
# The runs' home; with Documents in it, a run that loads no preferences makes its default root in here.
mkdir "$work/Documents"

# Runs a command, printing "<seconds> <peak KiB>" of it.
[ -x /usr/bin/time ] || { apt-get update -qq && apt-get install -y -qq time; } >/dev/null
measure() {
  /usr/bin/time -f "%e %M" -o "$work/time.out" "$@" >/dev/null 2>&1
  cat "$work/time.out"
}

setup() {  # name
  local dep=$work/projects/Tesvu5/$1
  mkdir -p "$work/config/Tesvu5Apps" "$dep/cfg" "$dep/downloads"
  printf '{"ProjectRootPath":"%s","ProjectRootFolder":"Tesvu5","PathDelimiter":"/","LogLevel":"WARNING"}' \
    "$work/projects" > "$work/config/Tesvu5Apps/Tesvu5Apps.pref"
  printf '{"Name":"%s","Status":"Active","ExtractReceivedRecordFile":"%s.rcd","TimeFormat":"ISO8061"}' "$1" "$1" \
    > "$dep/cfg/deployment.cfg"
}

setup flat
dl=$work/projects/Tesvu5/flat/downloads
for f in $(seq 1 200); do
  inst=$(( (f - 1) % 5 ))
  "$B/tesvu5rawgen" --out "$dl/raw.$(printf %04d "$f")" --instrument "inst$inst" --count 5000 \
    --first-record $(( (f - 1) * 5000 + 1 )) --start-time $(( 1500000000 + (f - 1) * 1296 )) --interval 0 \
    --payload-size 60 --noise 4 --seed "$f"
done
mkdir -p "$work/bare/data" && cp -r "$dl" "$work/bare/downloads"
bytes=$(du -sb "$dl" | cut -f1)

read -r t_run m_run < <(HOME=$work XDG_CONFIG_HOME=$work/config measure "$B/tesvu5extract" -d flat -f --nosql)
read -r t_bare m_bare < <(measure "$B/bare_loops" files "$work/bare/downloads" "$work/bare/data")
if ! diff -r "$work/projects/Tesvu5/flat/data" "$work/bare/data" >/dev/null; then
  echo "flat files differ from the bare loop's" >&2
  exit 1
fi
echo "flat files, 1,000,000 records in 200 raw files ($((bytes / 1000000)) MB):"
echo "  tesvu5extract -f --nosql: ${t_run} s, peak ${m_run} KiB"
echo "  bare open/append/close loop, one flush per day file per raw file: ${t_bare} s, peak ${m_bare} KiB"
python3 -c "print(f'  ratio {float(\"$t_run\") / float(\"$t_bare\"):.2f} (target at most 1.5)')"

setup db
"$B/tesvu5rawgen" --out "$work/projects/Tesvu5/db/downloads/raw.0001" --instrument inst01 --count 5000 \
  --first-record 0 --start-time 1500000000 --interval 1 --payload-size 31
read -r t_db m_db < <(HOME=$work XDG_CONFIG_HOME=$work/config measure "$B/tesvu5extract" -d db)
# The bare loop writes into a database with the program's own schema, made by a run on no raw files.
setup dbbare
HOME=$work XDG_CONFIG_HOME=$work/config "$B/tesvu5extract" -d dbbare 2>/dev/null
bare_rate=$("$B/bare_loops" sqlite "$work/projects/Tesvu5/dbbare/database/dbbare.sqlite" 5000)
python3 - "$t_db" "$bare_rate" <<'PY'
import sys
t, bare = float(sys.argv[1]), float(sys.argv[2])
rate = 5000 / t
print("database, 5,000 records, one transaction each:")
print(f"  tesvu5extract: {rate:.0f} records/s (whole run)")
print(f"  bare SQLite loop: {bare:.0f} records/s")
print(f"  ratio {rate / bare:.2f} (target at least 0.95)")
PY
