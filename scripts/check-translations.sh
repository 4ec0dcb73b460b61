#!/usr/bin/env bash
# Checks the native texts' translations (po/): every catalog compiles with msgfmt --check, and the texts the
# code marks (tr, trn, tr_noop, collected by xgettext) and each catalog hold the same messages, every one
# translated.
#
#   bash scripts/check-translations.sh            the check (part of scripts/test.sh)
#   bash scripts/check-translations.sh --update   merges the code's texts into each catalog (msgmerge), for
#                                                 a translator to fill in; then run the check
set -euo pipefail
cd "$(dirname "$0")/.."

work=$(mktemp -d "${TMPDIR:-/tmp}/orvane-po.XXXXXX")
trap 'rm -rf "$work"' EXIT
template=$work/orvane.pot

mapfile -t sources < <(git ls-files --cached --others --exclude-standard 'backend/src/*.cpp' 'backend/src/*.h' 'backend/tools/*.cpp' | sort)
xgettext --language=C++ --from-code=UTF-8 --keyword= --keyword=tr --keyword=trn:1,2 --keyword=tr_noop \
  --package-name=orvane --msgid-bugs-address=desktop@quenra.example --no-location --sort-output -o "$template" \
  "${sources[@]}"

status=0
for catalog in po/*.po; do
  if [ "${1:-}" = "--update" ]; then
    msgmerge --quiet --update --backup=none --no-fuzzy-matching "$catalog" "$template"
    continue
  fi
  msgfmt --check -o /dev/null "$catalog" || status=1
  # Every marked text has a translation, and the catalog holds no message the code no longer marks.
  msgcmp "$catalog" "$template" || status=1
  msgcmp --use-untranslated "$template" "$catalog" || status=1
done
if ((status != 0)); then
  echo "check-translations: the catalogs in po/ do not match the code's texts (bash scripts/check-translations.sh --update, then translate)" >&2
fi
exit "$status"
