#!/usr/bin/env bash
# 包含文字 typed into the whole program under Xvfb, measured from outside (bench/typed_search_x11.cpp):
# makes (or reuses) a register of SERVERS servers as kavro-db makes them (text index and history),
# starts build/kavro on it, logs in, chooses 包含文字 and times WORD typed ROUNDS times.
# Usage: bench/typed-search-x11.sh [SERVERS] [WORD] [ROUNDS]   (default 1000000 sv-00999 7)
# Needs the bench targets built (cmake --build build --target bench_search typed_search_x11).
set -eu
cd "$(dirname "$0")/.."
servers=${1:-1000000}
word=${2:-sv-00999}
rounds=${3:-7}
folder=${KAVRO_BENCH_FOLDER:-/tmp/kavro-typed-$servers}
mkdir -p "$folder"
[ -f "$folder/db/kavrodb.mdb" ] || QT_QPA_PLATFORM=offscreen build/bench/bench_search "$servers" "$folder" --make-only
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -ac -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
home=$(mktemp -d)
trap 'kill $kavro $xvfb 2>/dev/null || true; rm -rf "$home"' EXIT
export DISPLAY=$display HOME=$home XDG_RUNTIME_DIR=$home LANG=C.UTF-8
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
build/kavro --register "$folder/db/kavrodb.mdb" >"$home/kavro.log" 2>&1 &
kavro=$!
window() { xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
click() { xdotool mousemove --sync "$1" "$2" click 1; }
login=$(window "系统登陆窗口")
sleep 2
xdotool windowfocus --sync "$login"
click $((50 + 85 + 60)) $((50 + 65 + 10))
xdotool type admin
xdotool key Tab
xdotool type kavro2008
xdotool key Return
for _ in $(seq 300); do xdotool search --onlyvisible --name "^系统登陆窗口\$" >/dev/null || break; sleep 0.1; done
main=$(window "澜汀网络服务器管理系统V1.0")
xdotool windowfocus --sync "$main"
sleep 5 # the list and the summary read once after login
# The window stands at 50,50 (no window manager): the search box, then the chooser before it set to
# 包含文字 (the one before IP 段, the last), then back to the box.
click 215 434
xdotool key shift+Tab End Up Tab
import -window root "${KAVRO_BENCH_SHOT:-$home/after.png}.before.png"
# The list's rows and scroll bars, and the status bar ("显示 N 台").
build/bench/typed_search_x11 "$word" "$rounds" 56,94,586,326 52,477,590,18
import -window root "${KAVRO_BENCH_SHOT:-$home/after.png}"
