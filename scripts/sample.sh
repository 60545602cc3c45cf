#!/usr/bin/env bash
# Installs what is missing, builds, makes a sample project in the folder sample/ of the repository (wherever it
# is run from) and runs the extraction on it, saying which stage it is at.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "Installing what is missing..."
scripts/install-deps.sh
echo "Building (a first build takes a few minutes)..."
scripts/build.sh build >/dev/null

top="$PWD/sample"
echo "Making the sample deployment in $top..."
rm -rf "$top"
mkdir -p "$top/config/Tesvu5Apps" "$top/projects/Tesvu5/sample/cfg" "$top/projects/Tesvu5/sample/downloads"
# The run's home; with Documents in it, a run that loads no preferences makes its default root in here.
mkdir "$top/Documents"
cat > "$top/config/Tesvu5Apps/Tesvu5Apps.pref" <<JSON
{
  "ProjectRootPath":"$top/projects",
  "ProjectRootFolder":"Tesvu5",
  "PathDelimiter":"/",
  "LogLevel":"INFO",
  "DeploymentCfgName":"deployment.cfg"
}
JSON
cat > "$top/projects/Tesvu5/sample/cfg/deployment.cfg" <<JSON
{"Name":"sample","Status":"Active","ExtractReceivedRecordFile":"sample.rcd","TimeFormat":"ISO8061"}
JSON
downloads="$top/projects/Tesvu5/sample/downloads"
# Two instruments, text and binary payloads, noise and false sync bytes between frames, one truncated file.
build/tesvu5rawgen --out "$downloads/raw.0001" --instrument CTD01 --count 500 --first-record 1 \
  --start-time 1500000000 --interval 300 --payload-size 60 --noise 12 --false-sync-every 100
build/tesvu5rawgen --out "$downloads/raw.0002" --instrument CTD01 --count 300 --first-record 501 \
  --start-time 1500150000 --interval 300 --payload-size 60 --noise 12 --truncate 20
build/tesvu5rawgen --out "$downloads/ADCP02.DAT" --instrument ADCP02 --count 400 --first-record 1 \
  --start-time 1500000030 --interval 600 --payload-size 32 --type 1 --seed 7

echo "Running tesvu5extract -d sample -f -l INFO..."
HOME="$top" XDG_CONFIG_HOME="$top/config" build/tesvu5extract -d sample -f -l INFO || status=$?
dep="$top/projects/Tesvu5/sample"
echo
echo "Exit status: ${status:-0}"
echo "Database:    $dep/database/sample.sqlite"
echo "Flat files:  $dep/data/<instrument>/<yyyyddd>"
echo "RCD file:    $dep/sample.rcd"
echo "Archive:     $dep/archive"
