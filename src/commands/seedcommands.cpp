/*
 * Builds the ready-made commands from a number, 1 to 40. The number ties everything together: it
 * picks the table row with name and colour and the case with the shell script, so rows and cases
 * must keep the same order. The list functions call seed(), which gathers name, script and colour;
 * script() takes 20 aside because that text holds a translated word. Nothing is cached, so each
 * call follows the interface language of that moment.
 */
#include "commands/seedcommands.h"

#include "model/l10n.h"

namespace {

struct Seed {
    const char *spanish;
    const char *english;
    const char *color; // nullptr: automatic
};

// Names and colours of seeds 1 to 40, in list order.
constexpr Seed seeds[] = {
    {"HEIC → JPG", "HEIC → JPG", "blue"},
    {"Redimensionar 1600px", "Resize 1600px", "green"},
    {"Convertir a PDF", "Convert to PDF", "red"},
    {"Vídeo → MP4", "Video → MP4", "yellow"},
    {"ZIP individual", "Zip each", "orange"},
    {"Copiar nombres", "Copy names", "purple"},
    {"Nota rápida", "Quick note", nullptr},
    {"OCR extraer texto", "OCR extract text", "blue"},
    {"Quitar fondo", "Remove background", "green"},
    {"Checksum SHA-256", "SHA-256 checksum", nullptr},
    {"Resumir (IA)", "Summarize (AI)", "red"},
    {"Traducir (IA)", "Translate (AI)", "purple"},
    {"Unir PDFs", "Merge PDFs", "red"},
    {"PDF → PNG", "PDF → PNG", "yellow"},
    {"Comprimir JPEG 60%", "Compress JPEG 60%", "green"},
    {"Rotar 90°", "Rotate 90°", "blue"},
    {"Audio → M4A", "Audio → M4A", "yellow"},
    {"Pegar como archivo", "Paste as file", nullptr},
    {"Organizar por fecha", "Organize by date", "orange"},
    {"ZIP con contraseña", "Password ZIP", "red"},
    {"Marca de agua", "Watermark", "blue"},
    {"Escala de grises", "Grayscale", nullptr},
    {"Sepia", "Sepia", "orange"},
    {"Imagen → icono", "Image → icon", "blue"},
    {"Hoja de contactos", "Contact sheet", "green"},
    {"Transcribir audio", "Transcribe audio", "yellow"},
    {"Texto → audio", "Text → audio", "yellow"},
    {"Organizar por tipo", "Organize by type", "orange"},
    {"Buscar duplicados", "Find duplicates", "purple"},
    {"Renombrar limpio", "Clean rename", nullptr},
    {"Aplanar carpeta", "Flatten folder", "orange"},
    {"Contar palabras", "Word count", nullptr},
    {"Describir imagen (IA)", "Describe image (AI)", "red"},
    {"Renombrar por contenido (IA)", "Rename by content (AI)", "red"},
    {"Corregir texto (IA)", "Proofread (AI)", "purple"},
    {"Extraer tabla (IA)", "Extract table (AI)", "purple"},
    {"Base64 ⇄", "Base64 ⇄", nullptr},
    {"JSON legible", "Pretty JSON", "blue"},
    {"Imprimir", "Print", nullptr},
    {"Cambiar fecha", "Change date", "green"},
};
// Follows the table's length and ends the loop of laterGroups(). A new row therefore joins that
// list by itself, but has an empty script until a case is added for its number.
constexpr int seedCount = int(sizeof seeds / sizeof seeds[0]);

// Every loop takes the paths from "$@", where any byte of a name survives, collects
// failures instead of reporting only the last file's, and writes its outputs under the
// next free name (tx-unique) instead of over an existing file. s is a name without its
// last extension, taken from the file name alone, never from the folders above it.
#define STEM "s=${${f:t}%.*}; [[ -n $s ]] || s=${f:t}; "
// The option must be a string literal, as it is joined to its neighbours at compile time. The
// shell splits it into words: "--ai summarize" runs "$TX_APP" --ai summarize "$f" for each path. A
// value that must stay one word needs its own quotes inside the option.
#define APP_EACH(option)                                                                           \
    "e=0; for f in \"$@\"; do \"$TX_APP\" " option " \"$f\" || e=1; done; exit $e"

// The words inside the scripts (file and folder names, messages) are Spanish under both
// interface languages, so a script does the same whichever language wrote it.
const char *scriptText(int number)
{
    switch (number) {
    case 1:
        // For /x/Foto.v2.heic the stem is Foto.v2 and the wanted output /x/Foto.v2.jpg. A name
        // such as .heic would leave an empty stem, so the whole name is used.
        return "e=0; for f in \"$@\"; do " STEM
               "convert \"$f\" \"$(tx-unique \"${f:h}/$s.jpg\")\" || e=1; done; exit $e";
    case 2:
        // mogrify writes back to the same file. The size is a box that keeps proportions:
        // 4000x3000 becomes 1600x1200.
        return "e=0; for f in \"$@\"; do mogrify -resize 1600x1600 \"$f\" || e=1; done; exit $e";
    case 3:
        return APP_EACH("--to-pdf");
    case 4:
        // The file: prefix keeps a colon in a name from being read as a protocol, and -nostdin
        // keeps ffmpeg off the script's input. The faststart flag puts the index at the front, so
        // playback can begin before the whole file is loaded.
        return "e=0; for f in \"$@\"; do " STEM
               "ffmpeg -nostdin -loglevel error -i \"file:$f\" -c:v libx264 -preset slow -crf 18 "
               "-pix_fmt yuv420p -c:a aac -b:a 192k -movflags +faststart \"file:$(tx-unique "
               "\"${f:h}/$s.mp4\")\" || e=1; done; exit $e";
    case 5:
        // The subshell confines the cd to one turn of the loop. Zipping ./name stores the item
        // without its parent folders and keeps a leading dash from being read as an option.
        return "e=0; for f in \"$@\"; do z=$(tx-unique \"$f.zip\"); (cd \"${f:h}\" && zip -rq "
               "\"$z\" \"./${f:t}\") || e=1; done; exit $e";
    case 6:
        return "print -rl -- \"${@:t}\" | pbcopy";
    case 7:
        return "f=$(tx-unique \"$TX_DIR/Nota $(date +%H.%M.%S).txt\"); touch \"$f\" && open -e "
               "\"$f\"";
    case 8:
        return APP_EACH("--ocr");
    case 9:
        return APP_EACH("--remove-bg");
    case 10:
        // Without pipefail the status would be that of pbcopy alone, and an unreadable file would
        // pass as success.
        return "setopt pipefail; sha256sum -- \"$@\" | pbcopy";
    case 11:
        return APP_EACH("--ai summarize");
    case 12:
        return APP_EACH("--ai translate-to \"$TX_TRANSLATE_LANG\"");
    case 13:
        return "\"$TX_APP\" --merge-pdf \"$@\"";
    case 14:
        return APP_EACH("--pdf-to-png");
    case 15:
        return "e=0; for f in \"$@\"; do " STEM "convert \"$f\" -quality 60 \"$(tx-unique "
               "\"${f:h}/$s mini.jpg\")\" || e=1; done; exit $e";
    case 16:
        return "e=0; for f in \"$@\"; do mogrify -rotate 90 \"$f\" || e=1; done; exit $e";
    case 17:
        return "e=0; for f in \"$@\"; do " STEM
               "ffmpeg -nostdin -loglevel error -i \"file:$f\" -vn -c:a aac -b:a 192k "
               "\"file:$(tx-unique \"${f:h}/$s.m4a\")\" || e=1; done; exit $e";
    case 18:
        // The redirection creates the file before pbpaste runs, so a failure has to remove it
        // again.
        return "f=$(tx-unique \"$TX_DIR/Portapapeles $(date +%H.%M.%S).txt\"); pbpaste > \"$f\" || "
               "{ rm -f -- \"$f\"; exit 1; }";
    case 19:
        // The month comes from the file's modification time: one changed in May 2024 goes to
        // 2024-05. The && chain leaves the file in place when the date or the folder fails.
        return "e=0; for f in \"$@\"; do d=$(date -r \"$f\" +%Y-%m) && mkdir -p \"$TX_DIR/$d\" && "
               "mv -- \"$f\" \"$(tx-unique \"$TX_DIR/$d/${f:t}\")\" || e=1; done; exit $e";
    case 21:
        return APP_EACH("--watermark \"$TX_ASK\"");
    case 22:
        return APP_EACH("--filter gray");
    case 23:
        return APP_EACH("--filter sepia");
    case 24:
        // The "!" forces exact squares whatever the picture's proportions. The temporary folder is
        // removed in every turn, after a failure too.
        return "e=0; for f in \"$@\"; do " STEM
               "d=$(mktemp -d) && { for z in 16 32 48 128 256 512; do convert \"$f\" -resize "
               "\"${z}x${z}!\" \"PNG32:$d/icon_$z.png\" || break; done && png2icns \"$(tx-unique "
               "\"${f:h}/$s.icns\")\" \"$d\"/icon_{16,32,48,128,256,512}.png >/dev/null; } || e=1; "
               "rm -rf -- \"$d\"; done; exit $e";
    case 25:
        return "\"$TX_APP\" --contact-sheet \"$@\"";
    case 26:
        return APP_EACH("--transcribe");
    case 27:
        // Speech goes to a temporary WAV first and is then compressed. The rm follows a semicolon,
        // so it runs whether or not the chain before it succeeded.
        return "e=0; for f in \"$@\"; do " STEM
               "w=$(mktemp --suffix=.wav) && espeak-ng -f \"$f\" -w \"$w\" && ffmpeg -nostdin "
               "-loglevel error -i \"file:$w\" -c:a aac -b:a 128k \"file:$(tx-unique "
               "\"${f:h}/$s.m4a\")\" || e=1; rm -f -- \"$w\"; done; exit $e";
    case 28:
        // The extension is lowercased first, so IMG.JPG matches jpg. Only the part after the last
        // dot counts: a.tar.gz is sorted by gz.
        return "e=0; for f in \"$@\"; do case \"${(L)${f:t}##*.}\" in "
               "jpg|jpeg|png|heic|gif|webp|tiff|bmp) d=Imágenes;; mp4|mov|mkv|avi|m4v) d=Vídeos;; "
               "mp3|m4a|wav|aiff|flac) d=Audio;; "
               "pdf|doc|docx|txt|md|rtf|pages|xls|xlsx|ppt|pptx|numbers|key) d=Documentos;; "
               "zip|dmg|tar|gz|7z|rar) d=Archivos;; *) d=Otros;; esac; mkdir -p \"$TX_DIR/$d\" && "
               "mv -- \"$f\" \"$(tx-unique \"$TX_DIR/$d/${f:t}\")\" || e=1; done; exit $e";
    case 29:
        // awk prints a line only when its checksum was seen before, so three equal files give two
        // lines. The report starts under a dot name, which the find skips, and gets its visible
        // name only if it has content. Finding no duplicates ends with status 1.
        return "cd \"$TX_DIR\" || exit 1; t=$(mktemp \"$TX_DIR/.duplicados.XXXXXX\") || exit 1; "
               "find . -maxdepth 2 -type f ! -name '.*' -print0 | xargs -0r sha256sum -- | sort | "
               "awk 'seen[$1]++{print}' > \"$t\"; if [[ -s $t ]]; then r=$(tx-unique "
               "\"$TX_DIR/duplicados.txt\"); mv -- \"$t\" \"$r\" && open -e \"$r\"; else rm -f -- "
               "\"$t\"; echo \"sin duplicados\" >&2; exit 1; fi";
    case 30:
        // "My Notes (1).TXT" becomes my-notes-1.txt. Names that come out empty, as . or .., or
        // unchanged are passed over without counting as failures.
        return "e=0; for f in \"$@\"; do b=${f:t}; n=$(printf %s \"$b\" | iconv -f UTF-8 -t "
               "ASCII//TRANSLIT | tr \"[:upper:]\" \"[:lower:]\" | tr \" \" \"-\" | tr -cd "
               "\"a-z0-9.-\"); if [[ -n $n && $n != . && $n != .. && $b != $n ]]; then mv -- "
               "\"$f\" \"$(tx-unique \"${f:h}/$n\")\" || e=1; fi; done; exit $e";
    case 31:
        return "cd \"$TX_DIR\" || exit 1; e=0; find . -mindepth 1 -name '.*' -prune -o -type f "
               "-path './*/*' -print0 | while IFS= read -r -d '' f; do mv -- \"$f\" \"$(tx-unique "
               "\"$TX_DIR/${f:t}\")\" || e=1; done; find . -mindepth 1 -type d -empty ! -path "
               "'*/.*' -delete; exit $e";
    case 32:
        // The line "12 /a/b c.txt" becomes "b c.txt: 12 palabras". Blanking the first field leaves
        // a leading space, which the first sub removes; the second drops the folders.
        return "r=$(wc -w -- \"$@\" | awk '{n=$1; $1=\"\"; sub(/^ +/,\"\"); name=$0; "
               "sub(\".*/\",\"\",name); if (name==\"total\") name=\"TOTAL\"; print name\": \"n\" "
               "palabras\"}'); echo \"$r\"; echo \"$r\" | pbcopy # TX_NOTIFY";
    case 33:
        return APP_EACH("--ai describe");
    case 34:
        return APP_EACH("--ai rename");
    case 35:
        return APP_EACH("--ai proofread");
    case 36:
        return APP_EACH("--ai table");
    case 37:
        // The extension decides the direction: x.b64 is decoded to x, anything else is encoded to
        // a new .b64. An output left by a failed run is removed.
        return "e=0; for f in \"$@\"; do if [[ $f == *.b64 ]]; then o=$(tx-unique \"${f%.b64}\"); "
               "base64 -d -- \"$f\" > \"$o\" || { rm -f -- \"$o\"; e=1; }; else o=$(tx-unique "
               "\"$f.b64\"); base64 -- \"$f\" > \"$o\" || { rm -f -- \"$o\"; e=1; }; fi; done; "
               "exit $e";
    case 38:
        return "e=0; for f in \"$@\"; do " STEM
               "o=$(tx-unique \"${f:h}/$s legible.json\"); python3 -m json.tool -- \"$f\" > \"$o\" "
               "|| { rm -f -- \"$o\"; e=1; }; done; exit $e";
    case 39:
        // With no default printer the script stops before sending anything, so no file is half
        // reported.
        return "p=$(lpstat -d 2>/dev/null | sed -n 's/^[^:]*default destination: //p'); [ -z "
               "\"$p\" ] && { echo \"no hay impresora por omisión configurada\" >&2; exit 1; }; "
               "e=0; for f in \"$@\"; do lpr \"$f\" && echo \"Enviado a $p: ${f:t}\" || e=1; done; "
               "exit $e # TX_NOTIFY";
    case 40:
        return "e=0; for f in \"$@\"; do touch -t \"$TX_ASK\" -- \"$f\" || e=1; done; exit $e  # "
               "formato: AAAAMMDDhhmm";
    // Number 20 has no case and would end here; script() answers it before calling this function.
    default:
        return "";
    }
}

// The archive takes every selected item under its path relative to the active folder;
// the password reaches bsdtar on its standard input (it reads it from there when there is
// no terminal, and the runner starts scripts without one), never on a command line.
QString passwordZipScript()
{
    const QString base = L10n::tr(QStringLiteral("protegido"), QStringLiteral("protected"));
    // With TX_DIR /a/b, the path /a/b/c.txt becomes c.txt. bsdtar would take a leading - as an
    // option and a leading @ as an archive to read, so such names get ./ in front, and -s strips
    // it again from the stored name. arg() replaces only a % followed by a digit, so the date
    // format survives. A failed run removes its partial archive.
    return QStringLiteral(
               "cd \"$TX_DIR\" || exit 1; z=$(tx-unique \"$TX_DIR/%1 $(date +%H.%M.%S).zip\"); "
               "r=(); for f in \"$@\"; do p=${f#\"${TX_DIR%/}\"/}; [[ $p == [-@]* ]] && p=./$p; "
               "r+=(\"$p\"); done; print -r -- \"$TX_PROMPT\" | bsdtar --format zip --options "
               "zip:encryption=traditional -s ',^\\./,,' -cf \"$z\" -- \"${r[@]}\" 2>/dev/null || "
               "{ rm -f -- \"$z\"; echo \"no se pudo crear $z\" >&2; exit 1; }")
        .arg(base);
}

} // namespace

namespace SeedCommands {

QString name(int number)
{
    return nameIn(number, L10n::isSpanish());
}

QString nameIn(int number, bool spanish)
{
    // Numbers start at 1 and rows at 0, so 40 reads row 39. The index is not checked: callers must
    // stay within 1 to 40.
    const Seed &s = seeds[number - 1];
    return QString::fromUtf8(spanish ? s.spanish : s.english);
}

QString script(int number)
{
    if (number == 20)
        return passwordZipScript();
    return QString::fromUtf8(scriptText(number));
}

CustomCommand seed(int number)
{
    CustomCommand c;
    c.name = name(number);
    c.script = script(number);
    // A null colour leaves the field as CustomCommand sets it.
    if (const char *color = seeds[number - 1].color)
        c.color = QString::fromLatin1(color);
    return c;
}

QList<CustomCommand> firstSeeds()
{
    QList<CustomCommand> list;
    for (int n = 1; n <= SeedCommands::firstSeedCount; ++n)
        list.append(seed(n));
    return list;
}

QList<CustomCommand> laterGroups()
{
    QList<CustomCommand> list;
    for (int n = SeedCommands::firstSeedCount + 1; n <= seedCount; ++n)
        list.append(seed(n));
    return list;
}

QList<CustomCommand> fullList()
{
    // Positions follow the numbers: index 0 holds seed 1 and index 39 holds seed 40.
    return firstSeeds() + laterGroups();
}

} // namespace SeedCommands
