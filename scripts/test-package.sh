#!/usr/bin/env bash
# The package as a user meets it: builds it (scripts/package.sh), installs it with apt, and as an
# unprivileged user under a virtual display starts the installed kavro: 新建数据库, log in, add a
# server. The register must then be in that user's data folder, kavro-db (given no register) must
# find it with the server in it, and removing the package must leave it. Needs root (or sudo).
set -eu
cd "$(dirname "$0")/.."
top=$(pwd)
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
mkdir -p build-package
bash scripts/package.sh >build-package/package.log 2>&1 || { cat build-package/package.log; exit 1; }
echo "lintian:"; grep -E '^[EWIP]:' "$top/build-package/lintian.txt" || echo "  nothing to report"
deb=$(ls "$top"/build-package/kavro_*_amd64.deb)
echo "package: $deb ($(du -k "$deb" | cut -f1) KB)"
desktop-file-validate "$top/resources/desktop/kavro.desktop"
appstreamcli validate --no-net "$top/resources/desktop/io.github.kavro.metainfo.xml"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
command -v kavro kavro-db
user=kavro-desk
id "$user" >/dev/null 2>&1 || $sudo useradd --create-home --shell /bin/bash "$user"
home=$(getent passwd "$user" | cut -d: -f6)
if [ "$(id -u)" = 0 ]; then runas="runuser -u $user --"; else runas="sudo -u $user"; fi
$sudo rm -rf "$home/.local/share/kavro" "$home/.config/kavro"
work=$(mktemp -d)
chown "$user" "$work"
cleanup() {
    [ -z "${xvfb:-}" ] || kill "$xvfb" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# A display of its own, which the user may use.
display=:$((90 + RANDOM % 100))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp -ac >/dev/null 2>&1 &
xvfb=$!
as_user() { $runas env HOME="$home" DISPLAY="$display" XDG_RUNTIME_DIR="$work" LANG=C.UTF-8 "$@"; }
for _ in $(seq 100); do xdpyinfo -display "$display" >/dev/null 2>&1 && break; sleep 0.1; done
# Waits for a window of this title and gives it the keyboard.
window() { as_user xdotool search --sync --onlyvisible --name "^$1\$" | head -1; }
focus() { as_user xdotool windowfocus --sync "$1"; }
click() { as_user xdotool mousemove --sync "$1" "$2" click 1; }

as_user kavro >"$work/kavro.log" 2>&1 &
kavro=$!
login=$(window "系统登陆窗口")
# The login window stands at 50,50 (no window manager here); a first start shows its choices.
as_user import -window root "$work/first-start.png"
click $((50 + 12 + 60)) $((50 + 165 + 22 + 12)) # 新建数据库
created=$(window "信息")
focus "$created"
as_user xdotool key Return
focus "$login"
click $((50 + 85 + 60)) $((50 + 65 + 10))
as_user xdotool type admin
as_user xdotool key Tab
as_user xdotool type kavro2008
as_user xdotool key Return
main=$(window "澜汀网络服务器管理系统V1.0")
click $((50 + 234 + 36)) $((50 + 2 + 10)) # 添加列表
add=$(window "数据添加窗口")
focus "$add"
click $((50 + 82 + 40)) $((50 + 6 + 10)) # the customer: the first one after 请选择客户
as_user xdotool key Down
click $((50 + 82 + 60)) $((50 + 56 + 10))
as_user xdotool type 10.77.0.1
click $((50 + 338 + 40)) $((50 + 187 + 12)) # 添加
asked=$(window "澜汀提示：")
focus "$asked"
as_user xdotool key Escape # no more servers
as_user import -window root "$work/main.png"
kill "$kavro"
wait "$kavro" 2>/dev/null || true

register="$home/.local/share/kavro/kavrodb.mdb"
[ -f "$register" ] || { echo "no register at $register"; cat "$work/kavro.log"; exit 1; }
echo "register: $register"
as_user kavro-db check
as_user kavro-db export "$work/servers.csv"
grep -q "10.77.0.1" "$work/servers.csv" || { echo "the server added is not in the register"; exit 1; }
echo "kavro-db finds the server added in the window"
cp "$work"/*.png "$top/build-package/" 2>/dev/null || true

$sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kavro >/dev/null
! command -v kavro >/dev/null
[ -f "$register" ] || { echo "removing the package removed the user's register"; exit 1; }
echo "package removed; the user's register is kept"
