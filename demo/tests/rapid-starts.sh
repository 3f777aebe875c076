#!/usr/bin/env bash
# Starts one-card scan sessions by clicking Start as fast as an impatient operator would, in the real
# window under Xvfb with openbox, driven by xdotool, until SESSIONS sessions have saved their images.
# Each click that lands while the last session's worker still ends begins the next session once it
# has. Checks that the window keeps answering and that every card's images were saved.
#   demo/tests/rapid-starts.sh [SESSIONS] [CLICK_INTERVAL_SECONDS]     (after scripts/build release)
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
sessions=${1:-2000}
interval=${2:-0.05}
program=${CARDSCAN_BUILD_DIR:-$root/build}/release/KV27DLLDemo_VC
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null || true; rm -rf "$work"' EXIT

cp -r "$program" "$work/KV27DLLDemo_VC"
folder="$work/KV27DLLDemo_VC"
rm -rf "$folder/Images" && mkdir -p "$folder/Images/bmp"
printf '[config]\nRead2IDInfo=1\nPassoportRec=0\nActionAfterScan=1\nLanguage=0\nScanIntervalTime=0\nDeleteImage=0\n' \
  > "$folder/demo.ini"
printf '[Device1]\nFileFormat=0\nScanNum=1\nScanLight=4\nDPI=0\nMergeImage=0\n' > "$folder/Lib/Configure.ini"
printf '[scanner]\ndevices = 1\nnoise = 0\nblur = 0\n[feeder]\ncards = -1\ndocuments = resident\n' \
  > "$folder/Lib/kv27-sim.ini"
export KV27_SIM_TRACE="$work/trace.txt"
unset KV27_SIM_CONFIG

display=:$((90 + RANDOM % 9))
Xvfb "$display" -screen 0 1280x800x24 >/dev/null 2>&1 &
sleep 1
export DISPLAY=$display XDG_RUNTIME_DIR="$work/runtime"
mkdir -m 700 "$XDG_RUNTIME_DIR"
openbox >/dev/null 2>&1 &
sleep 1
"$folder/KV27DLLDemo_VC" >"$work/program.log" 2>&1 &
window=""
for _ in $(seq 50); do
  window=$(xdotool search --name "LM-KV27 DLL Demo" 2>/dev/null | head -1 || true)
  [ -n "$window" ] && break
  sleep 0.2
done
[ -n "$window" ] || { echo "the window did not show" >&2; exit 1; }
xdotool windowactivate --sync "$window"

# Buttons at their dialog-unit places (1.5 pixels a unit at 96 dpi): enumerate, then Start.
click() { xdotool mousemove --window "$window" "$1" "$2" click 1; }
click 734 36
sleep 0.5

saved() { find "$folder/Images" -maxdepth 1 -name '*.bmp' | wc -l; }
start=$(date +%s)
last_progress=$start
last_count=0
while [ "$(saved)" -lt $((sessions * 2)) ]; do
  click 734 150
  sleep "$interval"
  now=$(date +%s)
  count=$(saved)
  if [ "$count" -ne "$last_count" ]; then
    last_count=$count
    last_progress=$now
  elif [ $((now - last_progress)) -gt 20 ]; then
    # Sessions start on the window's thread and the worker waits for it at every step, so a window
    # that stopped answering stops the count.
    echo "no session has saved images for 20 s: the program hangs ($((count / 2)) sessions)" >&2
    exit 1
  fi
done
sleep 2
elapsed=$(( $(date +%s) - start ))
opens=$(grep -c '^OpenConnection' "$KV27_SIM_TRACE" || true)
overlaps=$(grep -c 'overlapped' "$KV27_SIM_TRACE" || true)
images=$(saved)
echo "sessions started: $opens, images saved: $images, calls that overlapped: $overlaps, $elapsed s"
[ "$overlaps" -eq 0 ] || exit 1
# Every session saved both sides of its card: the files are numbered without gaps.
for n in $(seq 1 "$((images / 2))"); do
  [ -f "$folder/Images/1-${n}_0.bmp" ] && [ -f "$folder/Images/1-${n}_1.bmp" ] || { echo "card $n lacks an image" >&2; exit 1; }
done
echo "every card's images saved"
