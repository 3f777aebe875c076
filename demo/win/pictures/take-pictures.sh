#!/usr/bin/env bash
# Pictures of the Windows demo program as Wine's X11 driver draws it, for the documentation (not
# part of the tests): the main window after three recorded cards in Chinese and in English, the
# settings dialog in both, a firmware update half way and a validation result, under Xvfb with
# openbox, taken with xwd.
#   demo/win/pictures/take-pictures.sh [BUILD [OUT]]    (default build/win64 and docs/)
# The program runs from a copy of the build's program folder (C:\KV27DLLDemo_VC), in a Wine prefix of its own whose
# font substitutes put Debian's Noto Sans CJK SC in place of "宋体" and "楷体".
set -euo pipefail
root=$(cd "$(dirname "$0")/../../.." && pwd)
build=$(cd "${1:-$root/build/win64}" && pwd)
out=$(mkdir -p "${2:-$root/docs}" && cd "${2:-$root/docs}" && pwd)
work=$(mktemp -d)
trap 'CARDSCAN_WINEPREFIX=$work/prefix "$root/scripts/wine-run" --stop-server >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
export CARDSCAN_WINEPREFIX=$work/prefix
wine() { "$root/scripts/wine-run" "$@"; }
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in 宋体 SimSun 楷体 KaiTi; do wine reg add "$substitutes" /v "$face" /d "Noto Sans CJK SC" /f >/dev/null; done
# Wine's background programs started without a display end here: the program's start brings them
# up again with the X display.
wine --stop-server >/dev/null 2>&1 || true

shoot() {  # language, picture name of the main window, of the settings dialog
  # On the prefix's drive C:, as an operator's copy would be.
  local folder=$CARDSCAN_WINEPREFIX/drive_c/KV27DLLDemo_VC
  rm -rf "$folder"
  cp -r "$build/KV27DLLDemo_VC" "$folder"
  printf '[config]\r\nLanguage=%s\r\n' "$1" >"$folder/demo.ini"
  # shellcheck disable=SC2016 # the inner shell expands them
  xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
    set -euo pipefail
    export CARDSCAN_WINE_DISPLAY=$DISPLAY
    openbox >/dev/null 2>&1 &
    "$0" "$1/KV27DLLDemo_VC.exe" --scan 3 &
    for _ in $(seq 300); do
      window=$(xdotool search --name "^LM-KV27 DLL Demo$" 2>/dev/null | head -1) && [ -n "$window" ] && break
      sleep 0.2
    done
    sleep 15  # three cards and their images
    xwd -silent -frame -id "$window" >"$2.xwd"
    # The settings button (1054) at its dialog units (489, 72) of 538 x 401.
    eval "$(xdotool getwindowgeometry --shell "$window")"
    xdotool mousemove --window "$window" $((WIDTH * 489 / 538)) $((HEIGHT * 72 / 401)) click 1
    sleep 2
    settings=$(xdotool search --name "^参数设置$" | head -1)
    xwd -silent -frame -id "$settings" >"$3.xwd"
  ' "$root/scripts/wine-run" "$folder" "$work/$2" "$work/$3"
  python3 "$root/demo/win/pictures/xwd2png.py" "$work/$2.xwd" "$out/$2"
  python3 "$root/demo/win/pictures/xwd2png.py" "$work/$3.xwd" "$out/$3"
  wine --stop-server >/dev/null 2>&1 || true
}
shoot 0 main-window-wine-zh.png settings-wine-zh.png
shoot 1 main-window-wine-en.png settings-wine-en.png

# A firmware update of 25 s pictured at its 12th second, then the validation command's box.
folder=$CARDSCAN_WINEPREFIX/drive_c/KV27DLLDemo_VC
rm -rf "$folder"
cp -r "$build/KV27DLLDemo_VC" "$folder"
printf '[config]\r\nLanguage=0\r\n' >"$folder/demo.ini"
sed -i 's/^updateMs = .*/updateMs = 25000/' "$folder/Lib/kv27-sim.ini"
python3 - "$folder/new.rv" <<'PYTHON'
import struct, sys, zlib
body = bytes(range(256)) * 4
header = b"KV27FWRV" + struct.pack("<III", 1, len(body), zlib.crc32(body)) + b"V1.2.0".ljust(28, b"\0")
open(sys.argv[1], "wb").write(header + body)
PYTHON
# shellcheck disable=SC2016 # the inner shell expands them
xvfb-run -a -s "-screen 0 1280x1024x24" bash -c '
  set -euo pipefail
  export CARDSCAN_WINE_DISPLAY=$DISPLAY
  openbox >/dev/null 2>&1 &
  "$0" "$1/KV27DLLDemo_VC.exe" --firmware-file "C:\KV27DLLDemo_VC\new.rv" &
  for _ in $(seq 300); do
    window=$(xdotool search --name "^LM-KV27 DLL Demo$" 2>/dev/null | head -1) && [ -n "$window" ] && break
    sleep 0.2
  done
  sleep 2
  eval "$(xdotool getwindowgeometry --shell "$window")"
  click() { xdotool mousemove --window "$window" $((WIDTH * $1 / 538)) $((HEIGHT * $2 / 401)) click 1; }
  click 489 24    # enumerate (1041)
  sleep 1
  click 489 288   # firmware update (1058)
  sleep 12
  xwd -silent -id "$window" >"$2.xwd"
  sleep 16        # the update ends
  click 352 255   # validation (1072)
  sleep 2
  box=$(xdotool search --name "^DNCode_Validation\(\)$" | head -1)
  xwd -silent -id "$box" >"$3.xwd"
' "$root/scripts/wine-run" "$folder" "$work/firmware" "$work/validation"
python3 "$root/demo/win/pictures/xwd2png.py" "$work/firmware.xwd" "$out/firmware-update-wine.png"
python3 "$root/demo/win/pictures/xwd2png.py" "$work/validation.xwd" "$out/validation-box-wine.png"
