#!/usr/bin/env bash
# Times the command-line document tools next to the reference programs, on the same
# inputs and in one run: merging 100 PDFs (qpdf --empty --pages), rendering a 50-page
# PDF at 144 dpi (pdftoppm -r 144 -png) and recognising one A4 page scanned at 300 dpi
# (the tesseract command, spa+eng). Prints the best of several runs of each and the
# ratio ours / reference (goal: 1.2 or less). Uses a Release build in build-release.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
"$here/scripts/deps.sh"
"$here/scripts/build.sh" build-release Release -j3 talvorandix >/dev/null
app="$here/build-release/talvorandix"

work=$(mktemp -d /tmp/tx-bench-tools-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Without a graphical session --ocr writes its text file and skips the clipboard.
unset DISPLAY WAYLAND_DISPLAY
export LANGUAGE=en

# best_ms RUNS CLEAN COMMAND...: the fastest of RUNS runs in milliseconds; CLEAN runs
# (untimed) before each run to remove the previous run's outputs.
best_ms() {
    local runs=$1 clean=$2
    shift 2
    local best=
    for _ in $(seq "$runs"); do
        "$clean"
        local t0 t1
        t0=$(date +%s%N)
        if ! "$@" >/dev/null 2>"$work/stderr"; then
            echo "failed: $*" >&2
            cat "$work/stderr" >&2
            exit 1
        fi
        t1=$(date +%s%N)
        local ms=$(((t1 - t0) / 1000000))
        if [[ -z "$best" || $ms -lt $best ]]; then best=$ms; fi
    done
    echo "$best"
}

report() {   # report TASK OURS_MS REFERENCE_MS
    awk -v task="$1" -v ours="$2" -v ref="$3" \
        'BEGIN { printf "%-38s %9.3f %13.3f %7.2f\n", task, ours / 1000, ref / 1000, ours / ref }'
}

echo "making the inputs..."
for i in $(seq 1 2800); do
    echo "Line $i: the quick brown fox jumps over the lazy dog, and the benchmark lays it out."
done >doc.txt
"$app" --to-pdf doc.txt >/dev/null
qpdf --empty --pages doc.pdf 1-50 -- fifty.pdf
qpdf --empty --pages doc.pdf 1-3 -- part.pdf
mkdir merge
for i in $(seq -w 1 100); do cp part.pdf "merge/p$i.pdf"; done
pdftoppm -r 300 -png -f 1 -l 1 -singlefile doc.pdf page
mkdir render-ours render-ref ocr-ref
cp fifty.pdf render-ours/
cp page.png ocr-ours.png

clean_merge() { rm -f merge/combined*.pdf merged.pdf; }
clean_render() { find render-ours -name '*.png' -delete; find render-ref -name '*.png' -delete; }
clean_ocr() { rm -f ocr-ours*.txt ocr-ref/*.txt; }

merge_ours=$(best_ms 5 clean_merge "$app" --merge-pdf merge/p*.pdf)
merge_ref=$(best_ms 5 clean_merge qpdf --empty --pages merge/p*.pdf -- merged.pdf)
render_ours=$(best_ms 3 clean_render "$app" --pdf-to-png render-ours/fifty.pdf)
render_ref=$(best_ms 3 clean_render pdftoppm -r 144 -png fifty.pdf render-ref/page)
ocr_ours=$(best_ms 2 clean_ocr "$app" --ocr ocr-ours.png)
ocr_ref=$(best_ms 2 clean_ocr tesseract page.png ocr-ref/page -l spa+eng)

printf "%-38s %9s %13s %7s\n" "task" "ours (s)" "reference (s)" "ratio"
report "merge 100 PDFs (qpdf)" "$merge_ours" "$merge_ref"
report "50 pages to PNG at 144 dpi (pdftoppm)" "$render_ours" "$render_ref"
report "recognise one page (tesseract)" "$ocr_ours" "$ocr_ref"
echo "($(nproc) processors; rendering uses up to 8 threads, the references one)"
