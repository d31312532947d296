#!/usr/bin/env bash
# CTest's extra_field: the core and kavro-db built once more with a ninth field in the field table
# (KAVRO_EXTRA_FIELD: 带宽, F_DK), and tst_extrafield run on that build, on a file and, where the
# test cluster runs (KAVRO_TEST_PGHOST), on PostgreSQL. PLAIN_KAVRO_DB, the kavro-db built without
# the field, makes the older registers that kavro-db upgrade must bring up to date.
#   extra-field.sh SOURCE_DIR BUILD_DIR PLAIN_KAVRO_DB [WERROR]
set -euo pipefail
src=${1:?source folder} build=${2:?build folder} plain=${3:?kavro-db without the field} werror=${4:-OFF}
log=$build.log
if ! { cmake -S "$src" -B "$build" -DKAVRO_EXTRA_FIELD=ON -DKAVRO_WERROR="$werror" -DCMAKE_BUILD_TYPE=RelWithDebInfo &&
       cmake --build "$build" -j"$(nproc)" --target tst_extrafield kavro-db; } >"$log" 2>&1; then
    tail -n 60 "$log"
    echo "extra_field: the build with the ninth field failed (whole output in $log)" >&2
    exit 1
fi
export KAVRO_PLAIN_KAVRO_DB=$plain QT_QPA_PLATFORM=offscreen
echo "== on a file"
KAVRO_TEST_ENGINE= "$build/tests/tst_extrafield"
if [ -n "${KAVRO_TEST_PGHOST:-}" ]; then
    echo "== on PostgreSQL"
    KAVRO_TEST_ENGINE=postgres "$build/tests/tst_extrafield"
else
    echo "== not on PostgreSQL: no test cluster (KAVRO_TEST_PGHOST)"
fi
