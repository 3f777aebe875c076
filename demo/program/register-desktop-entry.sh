#!/bin/sh
# Registers this program folder's desktop entry for the current user, so that the program appears
# in the desktop's menu. Run it again after moving the folder. Removes the entry with --remove.
set -eu

folder=$(cd "$(dirname "$0")" && pwd -P)
case $folder in
  *'
'*) echo "register-desktop-entry: the folder's path holds a line break; move the folder" >&2; exit 1 ;;
esac
applications=${XDG_DATA_HOME:-$HOME/.local/share}/applications
entry=$applications/KV27DLLDemo_VC.desktop

if [ "${1:-}" = "--remove" ]; then
  rm -f "$entry"
  echo "removed $entry"
  exit 0
fi

# A desktop entry's values are strings whose backslashes are escaped; the Exec value is also a
# command line, whose quoted argument escapes \ " ` and $, and whose % starts a field code.
string_value() { printf '%s' "$1" | sed -e 's/\\/\\\\/g'; }
exec_value() {
  printf '"%s"' "$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g')" | sed -e 's/\\/\\\\/g'
}

mkdir -p "$applications"
temporary=$(mktemp "$applications/.KV27DLLDemo_VC.XXXXXX")
trap 'rm -f "$temporary"' EXIT
while IFS= read -r line || [ -n "$line" ]; do
  case $line in
    Exec=*) printf 'Exec=%s\n' "$(exec_value "$folder/KV27DLLDemo_VC")" ;;
    Icon=*) printf 'Icon=%s\n' "$(string_value "$folder/KV27DLLDemo_VC.svg")" ;;
    *) printf '%s\n' "$line" ;;
  esac
done < "$folder/KV27DLLDemo_VC.desktop" > "$temporary"
# The program finds its settings and Lib/ beside itself; Path keeps relative names there too.
printf 'Path=%s\n' "$(string_value "$folder")" >> "$temporary"
chmod 644 "$temporary"
mv "$temporary" "$entry"
trap - EXIT
if command -v update-desktop-database >/dev/null 2>&1; then
  update-desktop-database "$applications" >/dev/null 2>&1 || true
fi
echo "registered $entry"
