#!/usr/bin/env bash
# Makes the manual pages of kavro and kavro-db from their --help, as installed programs print it:
# each program is run from a folder with no db/ beside it (the installed layout), its data folder
# shown as ~/.local/share. Usage: make-man.sh BUILD_DIR OUT_DIR
set -eu
build=$1
out=$2
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
cp "$build/kavro" "$build/kavro-db" "$tmp/bin/"
export XDG_DATA_HOME=/KAVRODATA QT_QPA_PLATFORM=offscreen LC_ALL=C.UTF-8 LANG=C.UTF-8
unset DISPLAY WAYLAND_DISPLAY
page() { # program, one-line description
    help2man --locale=C.UTF-8 --no-info --no-discard-stderr --section=1 --name="$2" --version-string="$("$tmp/bin/$1" --version | cut -d' ' -f2)" \
        "$tmp/bin/$1" | sed -e 's|/KAVRODATA|~/.local/share|g' -e "s|$tmp/bin/||g" | gzip -9n >"$out/$1.1.gz"
}
page kavro "the IDC server register window"
page kavro-db "make, check, copy, back up and convert the server register"
