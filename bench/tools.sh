#!/usr/bin/env bash
# Times the command-line document tools next to the reference programs, on the same
# inputs and in one run: merging 100 PDFs (qpdf --empty --pages), rendering a 50-page
# PDF at 144 dpi (pdftoppm -r 144 -png), recognising one A4 page scanned at 300 dpi
# (the tesseract command, spa+eng) and converting a 20 MB text file to PDF (enscript
# to PostScript, then Ghostscript's ps2pdf; pandoc has no PDF writer of its own). Prints
# the best of several runs of each and the ratio ours / reference (goal: 1.2 or less).
# Each round runs ours and the reference in turn, the first alternating between rounds.
# Uses a Release build in build-release.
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

# pair RUNS CLEAN OURS_COMMAND -- REFERENCE_COMMAND: the best times of both, in
# milliseconds ("ours ref"), from RUNS rounds that alternate which one runs first.
pair() {
    local runs=$1 clean=$2
    shift 2
    local ours=() ref=() seen=0
    for arg in "$@"; do
        if [[ $arg == "--" && $seen == 0 ]]; then seen=1; continue; fi
        if [[ $seen == 0 ]]; then ours+=("$arg"); else ref+=("$arg"); fi
    done
    local best_ours= best_ref=
    for round in $(seq "$runs"); do
        local order=(ours ref)
        ((round % 2 == 0)) && order=(ref ours)
        for side in "${order[@]}"; do
            local ms
            if [[ $side == ours ]]; then
                ms=$(best_ms 1 "$clean" "${ours[@]}")
                [[ -z "$best_ours" || $ms -lt $best_ours ]] && best_ours=$ms
            else
                ms=$(best_ms 1 "$clean" "${ref[@]}")
                [[ -z "$best_ref" || $ms -lt $best_ref ]] && best_ref=$ms
            fi
        done
    done
    echo "$best_ours $best_ref"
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

# 20 MB of text, about 250,000 lines of prose.
mkdir text
awk 'BEGIN { for (i = 1; i <= 250000; i++) printf "Line %d: the quick brown fox jumps over the lazy dog, and the page breaks.\n", i }' \
    >text/big.txt
clean_text() { rm -f text/big*.pdf text/ref.pdf; }
to_pdf_ref() { enscript -q -B -f Courier10 -o - text/big.txt | ps2pdf - text/ref.pdf; }

read -r merge_ours merge_ref < <(pair 5 clean_merge "$app" --merge-pdf merge/p*.pdf -- qpdf --empty --pages merge/p*.pdf -- merged.pdf)
read -r render_ours render_ref < <(pair 3 clean_render "$app" --pdf-to-png render-ours/fifty.pdf -- pdftoppm -r 144 -png fifty.pdf render-ref/page)
read -r ocr_ours ocr_ref < <(pair 2 clean_ocr "$app" --ocr ocr-ours.png -- tesseract page.png ocr-ref/page -l spa+eng)
read -r text_ours text_ref < <(pair 2 clean_text "$app" --to-pdf text/big.txt -- to_pdf_ref)
"$app" --to-pdf text/big.txt >/dev/null
to_pdf_ref
echo "20 MB text: ours $(pdfinfo text/big.pdf | awk '/^Pages/ { print $2 }') pages, reference $(pdfinfo text/ref.pdf | awk '/^Pages/ { print $2 }') pages"

printf "%-38s %9s %13s %7s\n" "task" "ours (s)" "reference (s)" "ratio"
report "merge 100 PDFs (qpdf)" "$merge_ours" "$merge_ref"
report "50 pages to PNG at 144 dpi (pdftoppm)" "$render_ours" "$render_ref"
report "recognise one page (tesseract)" "$ocr_ours" "$ocr_ref"
report "20 MB text to PDF (enscript | ps2pdf)" "$text_ours" "$text_ref"
echo "($(nproc) processors; rendering uses up to 8 threads, the references one; the text"
echo " conversion is one thread on both sides, the reference's two stages run as a pipe)"
