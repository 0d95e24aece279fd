#!/bin/sh
# i18n_complete.sh -- checks that every text the program looks up is translated
# (not empty, not fuzzy) in every language's PO file.
# usage: i18n_complete.sh SOURCE_DIR PO_DIR CODE...
set -eu
src=$1
podir=$2
shift 2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT INT TERM
sh "$src/tools/i18n_extract.sh" "$src" "$tmp/fresh.pot"
echo "$(grep -c '^msgid ' "$tmp/fresh.pot") msgids extracted (the header included)"
status=0
for code in "$@"; do
    if msgcmp "$podir/$code.po" "$tmp/fresh.pot" >"$tmp/out" 2>&1; then
        echo "$code.po: complete"
    else
        # Keep the fatal lines, each with the text it is about; "not used"
        # warnings are texts the sources no longer hold.
        grep -v ': warning: ' "$tmp/out" | while IFS= read -r line; do
            case $line in
            "$tmp/fresh.pot:"*)
                n=${line#"$tmp/fresh.pot:"}
                n=${n%%:*}
                # The msgid (all its lines) of the entry that ends at line n.
                text=$(awk -v n="$n" 'NR > n { exit }
                    /^msgid / { id = $0; inid = 1; next }
                    /^msgstr/ { inid = 0 }
                    inid && /^"/ { id = id " " $0 }
                    END { print id }' "$tmp/fresh.pot")
                printf '%s.po: not translated: %s\n' "$code" "$text"
                ;;
            *) printf '%s\n' "$line" ;;
            esac
        done
        status=1
    fi
done
exit $status
