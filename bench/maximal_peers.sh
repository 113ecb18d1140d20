#!/bin/sh
# Bytes saved on real pages, raw and after gzip -9, by the maximum form (its
# whole decision, verified), by the joined form with quote removal (verified)
# and by minify-html with its defaults, side by side in one run; once with the
# pages' line ends as shipped and once converted to CR LF. Then the pages
# that fell back, with their causes.
#
#   bench/maximal_peers.sh [BUILD_DIR] [PAGES_DIR]
#
# BUILD_DIR (default build) holds bench/veltrano-maximal-pages. PAGES_DIR
# (default /usr/share/doc) is searched for *.html and *.htm files, which are
# copied with their directories, so that linked stylesheets come along.
# minify-html (npm @minify-html/node) is installed into a temporary directory,
# as a yardstick only. Where python3-html5lib is installed (apt-get install
# python3-html5lib), a second HTML5 parser compares the element trees of the
# pages up to 64000 bytes with their results in the maximum form.
set -eu

build=${1:-build}
pages=${2:-/usr/share/doc}
helper=$build/bench/veltrano-maximal-pages
if [ ! -x "$helper" ]; then
    echo "maximal_peers.sh: $helper is missing; build the project in $build first" >&2
    exit 2
fi
for program in node npm gzip python3; do
    if ! command -v $program >/dev/null 2>&1; then
        echo "maximal_peers.sh: $program is missing" >&2
        exit 2
    fi
done

work=$(mktemp -d "${TMPDIR:-/var/tmp}/veltrano-maximal.XXXXXX")
trap 'rm -rf "$work"' EXIT INT TERM

(cd "$work" && npm install --silent --no-audit --no-fund --prefix "$work/npm" @minify-html/node >/dev/null)
cat >"$work/minify-html.js" <<'JS'
// Every file under argv[2] through minify-html with its defaults, into argv[3].
const fs = require("fs"), path = require("path");
const { minify } = require(path.join(process.argv[4], "node_modules/@minify-html/node"));
const walk = (dir) => fs.readdirSync(dir, { withFileTypes: true }).flatMap((e) =>
    e.isDirectory() ? walk(path.join(dir, e.name)) : [path.join(dir, e.name)]);
for (const file of walk(process.argv[2])) {
    if (!/\.ht[^./]*$/i.test(file)) continue;
    const out = path.join(process.argv[3], path.relative(process.argv[2], file));
    fs.mkdirSync(path.dirname(out), { recursive: true });
    fs.writeFileSync(out, minify(fs.readFileSync(file), {}));
}
JS

# The pages, and the stylesheets beside them, as shipped.
mkdir -p "$work/shipped/in"
(cd "$pages" && find -L . -type f \( -name '*.html' -o -name '*.htm' -o -name '*.css' \) -print0 |
    xargs -0 cp --parents -t "$work/shipped/in" 2>/dev/null) || true
# The same with every line ending in CR LF.
python3 - "$work/shipped/in" "$work/crlf/in" <<'PY'
import os, sys
src, dst = sys.argv[1], sys.argv[2]
for root, _, files in os.walk(src):
    for name in files:
        data = open(os.path.join(root, name), "rb").read()
        out = os.path.join(dst, os.path.relpath(os.path.join(root, name), src))
        os.makedirs(os.path.dirname(out), exist_ok=True)
        open(out, "wb").write(data.replace(b"\r\n", b"\n").replace(b"\n", b"\r\n"))
PY

# Total bytes of the pages under a directory, raw and each gzipped with -9.
weigh() {
    python3 - "$1" <<'PY'
import gzip, os, re, sys
raw = packed = count = 0
for root, _, files in os.walk(sys.argv[1]):
    for name in files:
        if re.search(r"\.ht[^./]*$", name, re.I):
            data = open(os.path.join(root, name), "rb").read()
            raw += len(data); packed += len(gzip.compress(data, 9, mtime=0)); count += 1
print(count, raw, packed)
PY
}

for variant in shipped crlf; do
    dir=$work/$variant
    "$helper" "$dir/in" "$dir/max" "$dir/joined" >"$dir/summary" 2>"$dir/fallbacks"
    start=$(date +%s.%N)
    node "$work/minify-html.js" "$dir/in" "$dir/minify-html" "$work/npm"
    end=$(date +%s.%N)
    echo "minify-html: $(python3 -c "print(round($end - $start, 2))") s" >>"$dir/summary"
    set -- $(weigh "$dir/in")
    count=$1 raw=$2 packed=$3
    echo
    echo "== line ends $variant: $count pages, $raw bytes, $packed after gzip -9"
    printf '%-36s %14s %18s\n' "" "bytes saved" "after gzip -9"
    for form in joined:"joined form, quotes removed" minify-html:"minify-html, defaults" max:"maximum form"; do
        name=${form%%:*} label=${form#*:}
        set -- $(weigh "$dir/$name")
        python3 -c "print('%-36s %13.2f%% %17.2f%%' % ('$label', 100 * (1 - $2 / $raw), 100 * (1 - $3 / $packed)))"
    done
    cat "$dir/summary"
    echo "pages that fell back:"
    sed 's/^/  /' "$dir/fallbacks"
    if /usr/bin/python3 -c 'import html5lib' 2>/dev/null; then
        /usr/bin/python3 - "$dir/in" "$dir/max" "$dir/minify-html" <<'PY'
# Elements, their nesting and their attributes (style aside, which compares as
# CSS tokens) as html5lib builds them, strong and em taken as b and i.
import os, re, sys, html5lib
def events(data):
    tree = html5lib.parse(data, treebuilder="etree", namespaceHTMLElements=True)
    out = []
    def walk(e):
        if not isinstance(e.tag, str):
            return
        tag = re.sub(r"(\{http://www.w3.org/1999/xhtml\})(strong|em)$", lambda m: m.group(1) + ("b" if m.group(2) == "strong" else "i"), e.tag)
        out.append(("start", tag, tuple(sorted((k, v) for k, v in e.attrib.items() if k != "style"))))
        for child in e:
            walk(child)
        out.append(("end", tag))
    walk(tree)
    return out
# The maximum form's pages one by one; minify-html's counted, as a yardstick.
for result_dir, label in ((sys.argv[2], "maximum form"), (sys.argv[3], "minify-html")):
    checked = changed = 0
    for root, _, files in os.walk(sys.argv[1]):
        for name in files:
            if not re.search(r"\.ht[^./]*$", name, re.I):
                continue
            path = os.path.join(root, name)
            original = open(path, "rb").read()
            if len(original) > 64000:
                continue
            result = open(os.path.join(result_dir, os.path.relpath(path, sys.argv[1])), "rb").read()
            checked += 1
            if events(original) != events(result):
                changed += 1
                if label == "maximum form":
                    print("  html5lib sees another tree:", os.path.relpath(path, sys.argv[1]))
    print(f"second parser (html5lib), {label}: {changed} of {checked} pages up to 64000 bytes have another element tree")
PY
    fi
done
