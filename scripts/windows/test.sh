#!/usr/bin/env bash
# The Windows build tested on this machine under Wine: every test program on SQLite files (headless,
# offscreen; the PostgreSQL runs are left to the Linux suite, see the README), each fuzz target's
# inputs replayed, then the installer and the installed program as an operator meets them
# (scripts/windows/try-installed.sh: install, the Access import at the first start, login, list,
# search, export, a newer build over it, uninstall; screenshots in build-win/tried/).
# Builds what is missing first (scripts/windows/build.sh, package.sh).
set -uo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
bash scripts/install-deps.sh --test
need=""
for p in wine wine64 nsis zip g++-mingw-w64-x86-64-posix; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need="$need $p"
done
sudo=""
[ "$(id -u)" = 0 ] || sudo=sudo
[ -z "$need" ] || DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends $need >/dev/null
bash scripts/windows/build.sh >/dev/null || exit 1
bash scripts/windows/package.sh >/dev/null || exit 1
out=$top/build-win/kavro
tests=$top/build-win/cmake/tests
version=$(sed -n 's/^project(kavro VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)

export WINEPREFIX=$top/build-win/wineprefix
. scripts/windows/wine.sh
export WINEPATH=$(winpath "$out")
[ -d "$WINEPREFIX" ] || wineboot -i >/dev/null 2>&1
settle

results=$top/build-win/wine-results.txt
: >"$results"
failed=0
# The whole run is given a time (KAVRO_WINE_MINUTES, 40 by default); a program still running when
# its share is up is stopped and counted as failed, and those after the time are reported not run.
deadline=$(($(date +%s) + ${KAVRO_WINE_MINUTES:-40} * 60))
run() { # NAME TIMEOUT ENV... -- PROGRAM ARGS...
    local name=$1 limit=$2
    shift 2
    local left=$((deadline - $(date +%s)))
    if [ $left -le 0 ]; then
        echo "not run $name: the run's time was up" | tee -a "$results"
        failed=$((failed + 1))
        return
    fi
    [ $left -lt $limit ] && limit=$left
    local envs=()
    while [ "$1" != -- ]; do envs+=("$1"); shift; done
    shift
    local log=$top/build-win/log-$name.txt
    rm -f "$log"
    (cd "$tests" && env QT_QPA_PLATFORM=offscreen "${envs[@]}" timeout "$limit" wine "$@" >>"$log.out" 2>&1)
    local rc=$?
    local totals
    totals=$(grep -a '^Totals:' "$log" 2>/dev/null | tail -1 | tr -d '\r')
    if [ $rc = 0 ]; then
        echo "passed  $name  $totals" | tee -a "$results"
    elif [ $rc = 124 ] && [[ $totals == *" 0 failed"* ]]; then
        # Every test ran and passed, but the process did not end: a Windows user closing the
        # window expects it to, so this fails too, named as what it is.
        echo "FAILED  $name: passed, did not exit  $totals" | tee -a "$results"
        failed=$((failed + 1))
    else
        echo "FAILED  $name (exit $rc)  $totals" | tee -a "$results"
        grep -a '^FAIL!' -A2 "$log" 2>/dev/null | head -20 | tr -d '\r'
        failed=$((failed + 1))
    fi
}
# A Windows program without a console of its own shows Qt Test's lines only in a file; Wine does
# not hand QT_QPA_PLATFORM on, so the platform is named on the command line.
qtlog() { echo "$(winpath "$top/build-win/log-$1.txt"),txt"; }
# Programs without windows take no -platform.
platform() { grep -q QTEST_GUILESS_MAIN "$top/tests/$1.cpp" || echo "-platform offscreen"; }
for exe in "$tests"/tst_*.exe; do
    name=$(basename "$exe" .exe)
    case $name in
    tst_outage | tst_copy) echo "not run $name: it needs a PostgreSQL cluster" | tee -a "$results"; continue ;;
    esac
    # shellcheck disable=SC2046
    run "$name" 600 -- "$exe" $(platform "$name") -o "$(qtlog "$name")"
done
# Reads through Qt's SQL layer only, as where Qt's driver carries its own SQLite.
for name in tst_store tst_serverlist tst_editors tst_settings tst_expiry tst_search; do
    run "${name}_qtpath" 600 KAVRO_SQLITE_FAST_PATH_OFF=1 -- "$tests/$name.exe" $(platform "$name") \
        -o "$(qtlog "${name}_qtpath")"
done
for t in date iprange fold csv header xlsx xml args mdb; do
    run "fuzz_replay_$t" 300 -- "$tests/replay_$t.exe" "$(winpath "$top/tests/fuzz/corpus/$t")" \
        "$(winpath "$top/tests/fuzz/regressions/$t")"
done

# The installer and the installed program as a user meets them, in a Wine with nothing left
# running from the tests above; a second installer numbered one higher is the newer build.
wineserver -k 2>/dev/null
settle
setup=$top/build-win/kavro-$version-setup.exe
newer=$(bash scripts/windows/package.sh --setup-only "$version.1" | awk '/setup.exe$/ {print $2}')
export WINEPATH=
bash scripts/windows/try-installed.sh "$results" "$setup" "$newer" || failed=$((failed + $?))
ls -l "$setup" "$top/build-win/kavro-$version-portable.zip" | awk '{print "size: " $5 " " $9}' | tee -a "$results"
echo "windows: $failed failed (results in $results)"
[ $failed = 0 ]
