#!/usr/bin/env bash
# The installed program tried as a Windows operator moving off the old Access file would, under
# Wine and Xvfb, through the keyboard and Wine's own file dialogs:
#
#   silent install (Start-menu entries) → first start → 导入旧的 Access 数据库… with the Jet 4 file →
#   log in with its account → the list (exported and compared: every server, Chinese texts exact) →
#   包含文字 finds one (exported: that one only) → the window closed, the process ends →
#   a newer build installed over it keeps the register, the Start-menu entry and the settings →
#   uninstall keeps the register.
#
# Screenshots of the first-start panel, the login window and the main window go to build-win/.
# Usage: try-installed.sh RESULTS SETUP NEWER_SETUP (called by test.sh, with WINEPREFIX set).
set -uo pipefail
results=$1 setup=$2 newer=$3
top=$(cd "$(dirname "$0")/../.." && pwd)
out=$top/build-win/tried
rm -rf "$out"
mkdir -p "$out"
fixture=${KAVRO_FIXTURES:-$top/../shared/fixtures}/legacy-jet4.mdb
failed=0
step() { echo "installer: $1" | tee -a "$results"; }
fail() {
    step "FAILED: $1"
    failed=$((failed + 1))
}
. "$top/scripts/windows/wine.sh"
program="$WINEPREFIX/drive_c/Program Files/Kavro"
menu="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/澜汀网络服务器管理系统"
shortcut="$menu/澜汀网络服务器管理系统.lnk"
db() { WINEPATH= wine "$(winpath "$program")\\kavro-db.exe" "$@" 2>&1 | tr -d '\r'; }
installedVersion() {
    wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Kavro' /v DisplayVersion 2>/dev/null |
        tr -d '\r' | awk '/DisplayVersion/ {print $NF}'
}

wineserver -k 2>/dev/null
settle
wine "$setup" /S && settle
if [ -f "$program/kavro.exe" ] && [ -f "$shortcut" ]; then
    step "installed silently ($(installedVersion)), with its Start-menu entries"
else
    fail "no program or Start-menu entry after the silent install"
fi
appdata=$(ls -d "$WINEPREFIX"/drive_c/users/*/AppData 2>/dev/null | head -1)
register=$appdata/Local/kavro/kavrodb.mdb
layout=$appdata/Roaming/kavro/layout.ini
rm -f "$register" "$layout"

if [ ! -f "$fixture" ]; then
    # As the Linux tests do without the shared fixtures: said, not failed.
    step "not tried as an operator: no Access file at $fixture (the shared fixtures beside the repository)"
    tried=false
else
tried=true
# The GUI part runs in one X display: the keys go to the window that has the focus, found by its
# title (read as UTF-8: a C locale would garble it). Wine's server is ended first: one started
# without the display would show no window on it.
wineserver -k 2>/dev/null
settle
LC_ALL=C.UTF-8 xvfb-run -a -s "-screen 0 1280x1024x24" bash -s "$program" "$fixture" "$out" "$results" "$top" <<'GUI'
program=$1 fixture=$2 out=$3 results=$4
. "$5/scripts/windows/wine.sh"
said() { echo "installer: $1" | tee -a "$results"; }
# window TITLE [SECONDS]: the id of the program's visible window titled TITLE exactly.
window() {
    local i w
    for i in $(seq 0 $((${2:-60} * 4))); do
        for w in $(xdotool search --onlyvisible --class "kavro" 2>/dev/null); do
            if xprop -id "$w" _NET_WM_NAME 2>/dev/null | grep -qxF "_NET_WM_NAME(UTF8_STRING) = \"$1\""; then
                echo "$w"
                return 0
            fi
        done
        sleep 0.25
    done
    return 1
}
# gone TITLE [SECONDS]: waits until no window of the program has that title.
gone() {
    local i
    for i in $(seq 1 $((${2:-30} * 4))); do
        window "$1" 0 >/dev/null || return 0
        sleep 0.25
    done
    return 1
}
focus() { xdotool windowfocus --sync "$1" 2>/dev/null || xdotool windowfocus "$1"; sleep 0.5; }
keys() { xdotool key --delay 80 "$@"; }
typed() { xdotool type --delay 40 -- "$1"; }
shot() { sleep 1; import -window root "$out/$1"; }
# choose TITLE PATH: answers the file dialog titled TITLE with PATH (the name box has the focus).
choose() {
    local w
    w=$(window "$1" 30) || { said "FAILED: no file dialog \"$1\" (shown: $(titles))"; shot "wine-no-dialog.png"; return 1; }
    focus "$w"
    # The name box holds a proposed name: selected from its end to its start, then typed over.
    keys End shift+Home
    typed "$(winpath "$2")"
    keys Return
    gone "$1" 30
}
# titles: what the program shows, said when a window looked for is not there.
titles() {
    local w
    for w in $(xdotool search --onlyvisible --class "kavro" 2>/dev/null); do
        xprop -id "$w" _NET_WM_NAME 2>/dev/null | sed 's/^[^"]*//'
    done | tr '\n' ' '
}
# ok TITLE: closes the message box titled TITLE with its default button.
ok() {
    local w
    w=$(window "$1" 60) || { said "FAILED: no message \"$1\" (shown: $(titles))"; shot "wine-no-message.png"; return 1; }
    focus "$w"
    keys Return
    gone "$1" 30
}
wine "$(winpath "$program")\\kavro.exe" >"$out/kavro-stderr.txt" 2>&1 &
pid=$!
login=$(window "系统登陆窗口" 120) || { said "FAILED: kavro.exe showed no login window"; exit 1; }
shot wine-first-start.png
said "first start: the login window with its first-start panel ($out/wine-first-start.png)"
# Account, password, 登陆, 新建, 打开, 连接, then 导入旧的 Access 数据库….
focus "$login"
keys Tab Tab Tab Tab Tab Tab space
choose "导入旧的 Access 数据库…" "$fixture" || exit 1
ok "信息" || exit 1
shot wine-login.png
focus "$login"
typed admin
keys Tab
typed admin888
keys Return
main=$(window "澜汀网络服务器管理系统V1.0" 60) || { said "FAILED: no main window after the login"; exit 1; }
gone "系统登陆窗口" 10
sleep 2
shot wine-main.png
said "logged in with the imported account; main window ($out/wine-main.png)"
focus "$main"
keys ctrl+e
choose "导出列表" "$out/list.xlsx" && ok "澜汀网络服务器管理系统"
# 包含文字 in the chooser before the search box (the last but one choice), then a part of one address.
keys ctrl+f shift+Tab End Up Tab
typed "100.9"
keys Return
sleep 2
keys ctrl+e
choose "导出列表" "$out/found.xlsx" && ok "澜汀网络服务器管理系统"
keys alt+F4
for i in $(seq 1 120); do
    kill -0 $pid 2>/dev/null || break
    sleep 0.25
done
if kill -0 $pid 2>/dev/null; then
    said "FAILED: kavro.exe did not end after its window was closed"
    exit 1
fi
said "the main window closed with Alt+F4 and the program ended"
GUI
[ $? = 0 ] || failed=$((failed + 1))
wineserver -k 2>/dev/null
settle

# What the program wrote, read back by kavro-db: the import's servers, the list's export compared
# with the register (no change), the search's export holding the one server it found.
if [ -f "$register" ]; then
    step "the Access file imported into $(winpath "$register")"
else
    fail "no register after the import"
fi
if [ -f "$out/list.xlsx" ]; then
    unchanged=$(db import-sheet "$(winpath "$register")" "$(winpath "$out/list.xlsx")" --update --dry-run)
    # Read back as an update of the register it came from: no field of any row differs. (The
    # Access file's 203.0.113.5 with a blank after it is read from a sheet without the blank,
    # so the update would take it for a new server.)
    if grep -q "update 0 (.* rows unchanged) and create 0 customers .* 0 rows with problems" <<<"$unchanged"; then
        step "导出列表… wrote the list; kavro-db reads it back with no field changed: $(grep -o "would store.*" <<<"$unchanged")"
    else
        fail "the exported list read back: $unchanged"
    fi
    # The names as the Access file holds them, each found in the register's own export.
    db export "$(winpath "$register")" "$(winpath "$out/register.csv")" >/dev/null
    missing=""
    while IFS= read -r name; do
        grep -qF -- "$name" "$out/register.csv" || missing="$missing $name"
    done < <(cut -d, -f2 "$(dirname "$fixture")/legacy-jet4.data.csv" | sed -n 's/^"\(.*\)"$/\1/p' | sort -u)
    if [ -z "$missing" ]; then
        step "the customers' Chinese names came over exact"
    else
        fail "names of the Access file not in the register:$missing"
    fi
else
    fail "导出列表… wrote no file"
fi
if [ -f "$out/found.xlsx" ]; then
    db init "$(winpath "$out/found.mdb")" >/dev/null
    found=$(db import-sheet "$(winpath "$out/found.mdb")" "$(winpath "$out/found.xlsx")" --dry-run)
    if grep -q "would store 1 servers" <<<"$found"; then
        step "包含文字 100.9 found one server, and the export of the list shows that one"
    else
        fail "包含文字 100.9: $found"
    fi
else
    fail "the search's export wrote no file"
fi

fi # the fixture

# A newer build over the installed one: the program replaced, the register, the Start-menu entry
# and the settings kept.
$tried || db init >/dev/null # without the operator's run, a register for the installers to leave
before=$(sha256sum "$register" "$layout" 2>/dev/null)
wine "$newer" /S && settle
after=$(sha256sum "$register" "$layout" 2>/dev/null)
version=$(installedVersion)
if [ -f "$program/kavro.exe" ] && [ -f "$shortcut" ] && [ -f "$register" ] && { ! $tried || [ -f "$layout" ]; } &&
    [ "$before" = "$after" ] &&
    [ "$version" = "$(basename "$newer" | sed 's/^kavro-\(.*\)-setup.exe$/\1/')" ]; then
    step "the newer build ($version) installed over it; register, Start-menu entry and settings kept"
else
    fail "after installing the newer build ($version): program, Start-menu entry, register or settings not as before"
fi
if ! $tried; then
    :
elif grep -q '^searchField=5' "$layout" 2>/dev/null; then
    step "the settings kept the search chosen (包含文字)"
else
    fail "the settings do not hold the search chosen: $(cat "$layout" 2>/dev/null | tr '\n' ' ')"
fi

wine "$program/uninstall.exe" /S && settle
sleep 1 # the uninstaller copies itself and finishes from the copy
settle
if [ ! -e "$program/kavro.exe" ] && [ ! -e "$shortcut" ] && [ -f "$register" ]; then
    step "uninstalled silently; the register is still there"
else
    fail "after the uninstall the program or its entry is still there, or the register is gone"
fi
exit $failed
