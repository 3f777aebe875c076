#!/bin/sh
# The program folder's register-desktop-entry.sh: the entry it writes points at the folder however
# the folder is named (desktop-entry string and Exec quoting), a line break in the path is refused,
# and --remove takes the entry away.
#   RegisterDesktopEntryTest.sh PROGRAM-SOURCE-FOLDER
set -eu
source_folder=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# name of the program folder | expected Exec value | expected Path value
check() {
  folder="$work/$1"
  mkdir -p "$folder"
  cp "$source_folder/KV27DLLDemo_VC.desktop" "$source_folder/register-desktop-entry.sh" "$folder/"
  XDG_DATA_HOME="$work/data" sh "$folder/register-desktop-entry.sh" >/dev/null
  entry="$work/data/applications/KV27DLLDemo_VC.desktop"
  exec_line=$(grep '^Exec=' "$entry")
  path_line=$(grep '^Path=' "$entry")
  if [ "$exec_line" != "Exec=$2" ] || [ "$path_line" != "Path=$3" ]; then
    echo "FAILED for folder '$1':"
    echo "  got      $exec_line | $path_line"
    echo "  expected Exec=$2 | Path=$3"
    failures=$((failures + 1))
  fi
  if [ "$(grep -c '^Icon=' "$entry")" != 1 ] || grep -q '^Exec=KV27DLLDemo_VC$' "$entry"; then
    echo "FAILED for folder '$1': Icon or Exec not rewritten"
    failures=$((failures + 1))
  fi
}

check plain "\"$work/plain/KV27DLLDemo_VC\"" "$work/plain"
check "with space" "\"$work/with space/KV27DLLDemo_VC\"" "$work/with space"
# Exec: \ " ` $ escaped by a backslash inside the quotes, % doubled, then every backslash doubled
# at the string level; Path: backslashes doubled only.
check 'q"d$b`p%s\x' "\"$work/q\\\\\"d\\\\\$b\\\\\`p%%s\\\\\\\\x/KV27DLLDemo_VC\"" "$work/q\"d\$b\`p%s\\\\x"

broken="$work/line
break"
mkdir -p "$broken"
cp "$source_folder/KV27DLLDemo_VC.desktop" "$source_folder/register-desktop-entry.sh" "$broken/"
if XDG_DATA_HOME="$work/refused" sh "$broken/register-desktop-entry.sh" 2>/dev/null ||
   [ -e "$work/refused/applications/KV27DLLDemo_VC.desktop" ]; then
  echo "FAILED: a folder path with a line break was registered"
  failures=$((failures + 1))
fi

XDG_DATA_HOME="$work/data" sh "$work/plain/register-desktop-entry.sh" --remove >/dev/null
if [ -e "$work/data/applications/KV27DLLDemo_VC.desktop" ]; then
  echo "FAILED: --remove left the entry"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] && echo "register-desktop-entry: all cases passed"
exit "$failures"
