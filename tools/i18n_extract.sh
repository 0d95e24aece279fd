#!/bin/sh
# i18n_extract.sh -- extracts every text the program looks up into a PO template.
# usage: i18n_extract.sh SOURCE_DIR OUT.pot
#
# Texts are found as the first argument of i18n, VxI18nDup and i18n_noop in
# the program's sources (setup/ and runtime/, tests and benchmarks left out).
set -eu
src=$1
out=$2
cd "$src"
files=$(find setup runtime -name '*.cpp' ! -name '*_test.cpp' | LC_ALL=C sort)
# shellcheck disable=SC2086 # one word per file
xgettext --language=C++ --from-code=UTF-8 --force-po \
    --keyword= --keyword=i18n --keyword=VxI18nDup:1 --keyword=i18n_noop \
    --add-comments=TRANSLATORS: --add-location=file --sort-by-file \
    --package-name=qensetup --package-version=5.1.1 \
    -o "$out" $files
