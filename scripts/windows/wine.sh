# Sourced by the Windows scripts that run programs under Wine: its settings and two helpers.
# WINEPREFIX is the caller's (test.sh: build-win/wineprefix).
export WINEARCH=win64 WINEDEBUG=-all
# No Mono or Gecko wanted: nothing here is .NET or HTML.
export WINEDLLOVERRIDES="mscoree,mshtml="
# winpath PATH: the Windows name of a path of this machine (Wine's Z: drive is /).
winpath() { echo "Z:${1//\//\\}"; }
# Waits for Wine's server to end, at most a minute: a console host a killed program left behind
# can keep it up for ever. Whatever is left then is ended.
settle() {
    timeout 60 wineserver -w || { wineserver -k 2>/dev/null; timeout 30 wineserver -w; }
    return 0
}
