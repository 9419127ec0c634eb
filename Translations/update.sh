#!/usr/bin/env bash
# Brings the translation files up to date with the texts of the programs' sources:
#   Translations/update.sh [LUPDATE]            adds new texts to every file, drops gone ones
#   Translations/update.sh --check [LUPDATE]    fails when a file lacks a text of the sources or
#                                               holds an unfinished, vanished or obsolete one
# English is written in the sources; its file holds only the plural forms.
set -euo pipefail
cd "$(dirname "$0")/.."

check=false
if [[ ${1:-} == --check ]]; then
    check=true
    shift
fi
lupdate=${1:-$(command -v lupdate6 || echo /usr/lib/qt6/bin/lupdate)}
sources=(PlenwickSettings/Sources PlenwickShare/Sources Translations)
files=(Translations/plenwick_*.ts)

folder=Translations
if $check; then
    folder=$(mktemp -d)
    trap 'rm -rf "$folder"' EXIT
    cp "${files[@]}" "$folder"
fi

for file in "${files[@]}"; do
    target=$folder/$(basename "$file")
    options=(-silent -locations none)
    $check || options+=(-no-obsolete)
    [[ $file == */plenwick_en.ts ]] && options+=(-pluralonly)
    "$lupdate" "${options[@]}" "${sources[@]}" -ts "$target"
done

$check || exit 0
status=0
for file in "${files[@]}"; do
    target=$folder/$(basename "$file")
    if entries=$(grep -n -E 'type="(unfinished|vanished|obsolete)"' "$target"); then
        echo "$file: untranslated, or no longer in the sources:" >&2
        echo "$entries" >&2
        status=1
    fi
done
exit $status
