#!/usr/bin/env bash
# Times the command-line document tools next to the reference programs, on the same
# inputs and in one run: merging 100 PDFs (qpdf --empty --pages), rendering a 50-page
# PDF at 144 dpi (pdftoppm), recognising one A4 page scanned at 300 dpi (the tesseract
# command, spa+eng) and converting a 20 MB text file to PDF (enscript to PostScript,
# then Ghostscript's ps2pdf; pandoc has no PDF writer of its own), the PostScript handed
# on once through a pipe and once through a file: Ghostscript reads a pipe one byte per
# read(), which the file spares it. Prints the best and
# the median of several runs of each, the threads each side uses and the ratios ours /
# reference of both (goal: 1.2 or less). Each round runs ours and the reference in turn,
# the first alternating between rounds. Outputs are checked: page and file counts, picture sizes. The text
# conversion is set against the reference per page, since the two lay the same text out
# on different numbers of pages (other fonts and margins).
# Rendering is parallel in ours, so it is also set against pdftoppm run per page on as
# many processes; pdftoppm writes PNGs at zlib level 9 where ours uses level 6, so the
# equal-work reference renders with pdftoppm and encodes at level 6 with pnmtopng.
# Each line sets ours against one reference from the same rounds, so both sides run
# equally often. Each line is printed as soon as its rounds are done; arguments choose
# the tasks (merge render ocr text); BENCH_RUNS sets the rounds of every line, BENCH_APP
# the program timed as ours (default: this tree's). Uses the benchmarks' Release build
# (bench/release-build.sh); the tools it calls must be installed already
# (scripts/deps.sh). Ours converts text on two threads (one lays the pages out while the
# other paints the ones before).
set -euo pipefail
# A failing run inside $(...) ends the whole benchmark, not just its substitution.
shopt -s inherit_errexit
here=$(cd "$(dirname "$0")/.." && pwd)
source "$here/bench/pair-args.sh"
build=$("$here/bench/release-build.sh" talvorandix)
# BENCH_APP times another build's program (an older commit's) in the same way.
app=${BENCH_APP:-$build/talvorandix}

work=$(mktemp -d /tmp/tx-bench-tools-XXXXXX)
trap 'rm -rf "$work"' EXIT
cd "$work"
# Without a graphical session --ocr writes its text file and skips the clipboard.
unset DISPLAY WAYLAND_DISPLAY
export LANGUAGE=en
# The tasks to time, as arguments (default: all): merge render ocr text.
tasks=${*:-merge render ocr text}
wanted() { [[ " $tasks " == *" $1 "* ]]; }

# run_ms CLEAN COMMAND...: one run in milliseconds; CLEAN runs (untimed) before it to
# remove the previous run's outputs.
run_ms() {
    local clean=$1
    shift
    "$clean"
    local t0 t1
    t0=$(date +%s%N)
    if ! "$@" >/dev/null 2>"$work/stderr"; then
        echo "failed: $*" >&2
        cat "$work/stderr" >&2
        exit 1
    fi
    t1=$(date +%s%N)
    echo $(((t1 - t0) / 1000000))
}

# best_median MS...: "best median" of the times given (the lower middle one when even).
best_median() {
    printf '%s\n' "$@" | sort -n | awk '{ t[NR] = $1 } END { print t[1], t[int((NR + 1) / 2)] }'
}

# pair RUNS CLEAN OURS_COMMAND -- REFERENCE_COMMAND: the best and median times of both, in
# milliseconds ("ours_best ours_median ref_best ref_median"), from RUNS rounds that
# alternate which one runs first.
pair() {
    local runs=${BENCH_RUNS:-$1} clean=$2
    shift 2
    local ours ref
    split_pair "$@"
    local times_ours=() times_ref=()
    for round in $(seq "$runs"); do
        local order=(ours ref)
        ((round % 2 == 0)) && order=(ref ours)
        for side in "${order[@]}"; do
            if [[ $side == ours ]]; then
                times_ours+=("$(run_ms "$clean" "${ours[@]}")")
            else
                times_ref+=("$(run_ms "$clean" "${ref[@]}")")
            fi
        done
    done
    echo "$(best_median "${times_ours[@]}") $(best_median "${times_ref[@]}")"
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
clean_text() { rm -f text/big*.pdf text/ref.pdf text/ref.ps; }
to_pdf_ref() { enscript -q -B -f Courier10 -o - text/big.txt | ps2pdf - text/ref.pdf; }
to_pdf_ref_files() { enscript -q -B -f Courier10 -o text/ref.ps text/big.txt && ps2pdf text/ref.ps text/ref.pdf; }

# Rendering: ours on up to 8 threads; pdftoppm alone, then per page on as many processes.
render_threads=$(($(nproc) < 8 ? $(nproc) : 8))
render_pages() {   # render_pages COMMAND...: runs COMMAND PAGE for pages 1..50, N at a time
    seq 1 50 | xargs -P "$render_threads" -I{} "$@" {}
}
pdftoppm_page() { pdftoppm -r 144 -png -f "$1" -l "$1" fifty.pdf render-ref/page; }
pdftoppm_page_level6() {
    pdftoppm -r 144 -f "$1" -l "$1" -singlefile fifty.pdf | pnmtopng -force -compression 6 \
        >"render-ref/page-$1.png"
}
export -f pdftoppm_page pdftoppm_page_level6
pdftoppm_parallel() { render_pages bash -c 'pdftoppm_page "$1"' _; }
pdftoppm_parallel_level6() { render_pages bash -c 'pdftoppm_page_level6 "$1"' _; }
# The size of each PNG picture of a folder ("width x height"), one line per picture.
png_sizes() {
    for f in "$1"/*.png; do
        od -An -tu1 -j16 -N8 "$f" | awk '{ printf "%d x %d\n", $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }'
    done | sort | uniq -c
}
png_bytes() { cat "$1"/*.png | wc -c; }

# The text conversion's page counts first: the comparison is per page.
if wanted text; then
    "$app" --to-pdf text/big.txt >/dev/null
    to_pdf_ref
    text_pages_ours=$(pdfinfo text/big.pdf | awk '/^Pages/ { print $2 }')
    text_pages_ref=$(pdfinfo text/ref.pdf | awk '/^Pages/ { print $2 }')
    echo "20 MB text: ours $text_pages_ours pages, reference $text_pages_ref pages (the fonts and"
    echo "  margins differ, so the same text fills a different number of pages: compared per page)"
fi

report() {   # report TASK OURS_THREADS REFERENCE REFERENCE_THREADS "OB OM RB RM" [UNIT]
    local unit=${6:-s}
    read -r ob om rb rm <<<"$5"
    awk -v task="$1" -v ot="$2" -v refname="$3" -v rt="$4" -v ob="$ob" -v om="$om" -v rb="$rb" -v rm="$rm" -v unit="$unit" \
        'BEGIN { f = unit == "s" ? "%6.3f/%-6.3f s" : "%5.2f/%-5.2f ms"; d = unit == "s" ? 1000 : 1;
                 printf "%-30s %5s " f "  %-32s %5s " f "   %5.2f/%-5.2f\n", task, ot, ob / d, om / d, refname, rt, rb / d, rm / d, ob / rb, om / rm }'
}
# Per page: the times divided by each side's own page count.
per_page() {   # per_page "OB OM RB RM" OURS_PAGES REFERENCE_PAGES
    read -r ob om rb rm <<<"$1"
    awk -v ob="$ob" -v om="$om" -v rb="$rb" -v rm="$rm" -v po="$2" -v pr="$3" \
        'BEGIN { printf "%s %s %s %s\n", ob / po, om / po, rb / pr, rm / pr }'
}
echo
printf "%-30s %5s %15s  %-32s %5s %15s %13s\n" "task" "thr" "ours best/med" "reference" "thr" "ref best/med" "ratio b/m"
load_before=$(cut -d' ' -f1-3 /proc/loadavg)
if wanted merge; then
    report "merge 100 PDFs" 1 "qpdf" 1 "$(pair 5 clean_merge "$app" --merge-pdf merge/p*.pdf -- qpdf --empty --pages merge/p*.pdf -- merged.pdf)"
fi
if wanted render; then
    report "50 pages to PNG at 144 dpi" "$render_threads" "pdftoppm (level 9)" 1 "$(pair 3 clean_render "$app" --pdf-to-png render-ours/fifty.pdf -- pdftoppm -r 144 -png fifty.pdf render-ref/page)"
    report "50 pages to PNG at 144 dpi" "$render_threads" "pdftoppm per page (level 9)" "$render_threads" "$(pair 3 clean_render "$app" --pdf-to-png render-ours/fifty.pdf -- pdftoppm_parallel)"
    report "50 pages to PNG at 144 dpi" "$render_threads" "pdftoppm|pnmtopng per page (l. 6)" "$render_threads" "$(pair 3 clean_render "$app" --pdf-to-png render-ours/fifty.pdf -- pdftoppm_parallel_level6)"
fi
if wanted ocr; then
    report "recognise one page" 1 "tesseract -l spa+eng" 4 "$(pair 3 clean_ocr "$app" --ocr ocr-ours.png -- tesseract page.png ocr-ref/page -l spa+eng)"
    report "recognise one page" 1 "OMP_THREAD_LIMIT=1 tesseract" 1 "$(pair 3 clean_ocr "$app" --ocr ocr-ours.png -- env OMP_THREAD_LIMIT=1 tesseract page.png ocr-ref/page -l spa+eng)"
fi
if wanted text; then
    text=$(pair 3 clean_text "$app" --to-pdf text/big.txt -- to_pdf_ref)
    report "20 MB text to PDF, per page" 2 "enscript | ps2pdf" "1+1" "$(per_page "$text" "$text_pages_ours" "$text_pages_ref")" ms
    report "20 MB text to PDF, whole" 2 "enscript | ps2pdf" "1+1" "$text"
    text=$(pair 3 clean_text "$app" --to-pdf text/big.txt -- to_pdf_ref_files)
    report "20 MB text to PDF, per page" 2 "enscript -o file; ps2pdf file" 1 "$(per_page "$text" "$text_pages_ours" "$text_pages_ref")" ms
    report "20 MB text to PDF, whole" 2 "enscript -o file; ps2pdf file" 1 "$text"
fi
load_after=$(cut -d' ' -f1-3 /proc/loadavg)

echo
echo "checking the outputs..."
if wanted merge; then
    "$app" --merge-pdf merge/p*.pdf >/dev/null
    qpdf --empty --pages merge/p*.pdf -- merged.pdf
    echo "merge: ours $(pdfinfo merge/combined.pdf | awk '/^Pages/ { print $2 }') pages, reference $(pdfinfo merged.pdf | awk '/^Pages/ { print $2 }') pages"
fi
if wanted render; then
    clean_render
    "$app" --pdf-to-png render-ours/fifty.pdf >/dev/null
    echo "50 pages: ours $(png_bytes render-ours) bytes (zlib level 6), in pictures of"; png_sizes render-ours
    pdftoppm -r 144 -png fifty.pdf render-ref/page
    echo "          pdftoppm $(png_bytes render-ref) bytes (zlib level 9), in pictures of"; png_sizes render-ref
    rm -f render-ref/*.png
    pdftoppm_parallel_level6
    echo "          pdftoppm + pnmtopng $(png_bytes render-ref) bytes (zlib level 6), in pictures of"; png_sizes render-ref
fi
if wanted ocr; then
    clean_ocr
    "$app" --ocr ocr-ours.png >/dev/null 2>&1
    tesseract page.png ocr-ref/page -l spa+eng 2>/dev/null
    # tesseract ends its page with a form feed and a blank line between paragraphs, ours
    # without a line break.
    words() { { tr -d '\f' <"$1"; echo; } | tr -s ' \n' '\n\n'; }
    echo "recognised lines: ours $(grep -c . ocr-ours.txt), reference $(grep -c . ocr-ref/page.txt); words differing: $(diff <(words ocr-ours.txt) <(words ocr-ref/page.txt) | grep -c '^[<>]')"
fi
echo "($(nproc) processors; load average $load_before before, $load_after after. Threads: both"
echo " recognise with the same tesseract library; the tesseract command runs its line recogniser"
echo " in OpenMP teams of 4, ours on one thread; the reference text conversion is two processes,"
echo " in a pipe or one after the other through a file; ours converts text on two threads)"
