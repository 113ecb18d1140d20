/* Prints gumbo's tree of each page named on the command line (or listed, one
 * path a line, on standard input with "-"): every node with its kind, name,
 * namespace, attributes, text, positions and parse flags. Built twice, from the
 * parser the programs carry as it is and reading a character at a time as
 * upstream does, so that a test can compare the two outputs byte for byte. With "--random N", it also parses N
 * pages put together from pieces that sit where plain text, names and values
 * begin and end, always the same N. */
#include <gumbo.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

// A quote, a backslash or a byte under 0x20 becomes a backslash and two hex digits, so a line feed
// prints as \0a and cannot break a node's line in two. The length is passed in because gumbo's
// original_ pieces point into the page and have no closing NUL.
static void put_piece(const char* data, size_t length)
{
    fputc('"', stdout);
    for (size_t i = 0; i < length; ++i) {
        unsigned char c = (unsigned char)data[i];
        if (c == '"' || c == '\\' || c < 0x20)
            printf("\\%02x", c);
        else
            fputc(c, stdout);
    }
    fputc('"', stdout);
}

static void put_position(const GumboSourcePosition* p)
{
    printf(" @%u:%u:%u", p->line, p->column, p->offset);
}

// Walks the tree depth first, a parent before its children and the children in the order gumbo
// holds them, so that two dumps of equal trees line up.
static void dump(const GumboNode* node, int depth)
{
    printf("%*s", depth * 2, "");
    switch (node->type) {
    case GUMBO_NODE_DOCUMENT: {
        const GumboDocument* d = &node->v.document;
        printf("document doctype=%d name=", d->has_doctype);
        put_piece(d->name, strlen(d->name));
        printf(" public=");
        put_piece(d->public_identifier, strlen(d->public_identifier));
        printf(" system=");
        put_piece(d->system_identifier, strlen(d->system_identifier));
        printf(" quirks=%d\n", d->doc_type_quirks_mode);
        for (unsigned i = 0; i < d->children.length; ++i)
            dump(d->children.data[i], depth + 1);
        return;
    }
    case GUMBO_NODE_ELEMENT:
    case GUMBO_NODE_TEMPLATE: {
        const GumboElement* e = &node->v.element;
        printf("%s ns=%d tag=%d ", node->type == GUMBO_NODE_TEMPLATE ? "template" : "element",
               e->tag_namespace, e->tag);
        // An element the parser put in by itself, such as a body the page leaves out, has no
        // source text: its piece has length zero and prints as "".
        put_piece(e->original_tag.data, e->original_tag.length);
        printf(" end=");
        put_piece(e->original_end_tag.data, e->original_end_tag.length);
        put_position(&e->start_pos);
        put_position(&e->end_pos);
        printf(" flags=%x index=%u\n", node->parse_flags, (unsigned)node->index_within_parent);
        for (unsigned i = 0; i < e->attributes.length; ++i) {
            const GumboAttribute* a = e->attributes.data[i];
            printf("%*s@ ns=%d ", depth * 2 + 2, "", a->attr_namespace);
            put_piece(a->name, strlen(a->name));
            printf("=");
            put_piece(a->value, strlen(a->value));
            printf(" original ");
            put_piece(a->original_name.data, a->original_name.length);
            printf("=");
            put_piece(a->original_value.data, a->original_value.length);
            put_position(&a->name_start);
            put_position(&a->name_end);
            // gumbo leaves the value's positions unset on an attribute without a value.
            if (a->value[0] != 0) {
                // The test looks at the value, so id="" is printed without value positions, just
                // like an attribute with no value at all.
                put_position(&a->value_start);
                put_position(&a->value_end);
            }
            printf("\n");
        }
        for (unsigned i = 0; i < e->children.length; ++i)
            dump(e->children.data[i], depth + 1);
        return;
    }
    // Text, white space, CDATA and comments share the GumboText layout; the kind number tells them
    // apart.
    default: {
        const GumboText* t = &node->v.text;
        printf("text kind=%d ", node->type);
        put_piece(t->text, strlen(t->text));
        printf(" original ");
        put_piece(t->original_text.data, t->original_text.length);
        put_position(&t->start_pos);
        printf(" flags=%x index=%u\n", node->parse_flags, (unsigned)node->index_within_parent);
        return;
    }
    }
}

// The tree points into bytes for its original pieces, so the buffer has to stay unchanged until
// the output is destroyed. That happens before the return, and the caller may then reuse or free
// it.
static void dump_bytes(const char* name, const char* bytes, size_t size)
{
    GumboOptions options = kGumboDefaultOptions;
    // With -1 gumbo records errors without a limit, so that the count printed below is the full
    // one.
    options.max_errors = -1;
    GumboOutput* output = gumbo_parse_with_options(&options, bytes, size);
    printf("== %s\n", name);
    dump(output->document, 0);
    printf("errors %u\n", output->errors.length);
    gumbo_destroy_output(&options, output);
}

// Pieces are picked by index modulo the table's size: adding, removing or moving an entry changes
// the random pages, so both programs being compared need the same table.
static const char* const pieces[] = {
    "<p>", "</p>", "<pre>", "<pre>\n", "</pre>", "<textarea>\n", "</textarea>", "<title>", "</title>",
    "<script>", "</script>", "<style>", "</style>", "<xmp>", "</xmp>", "<table>", "<tr>", "<td>", "</td>",
    "<caption>", "</table>", "<select>", "<option>", "<svg>", "</svg>", "<math>", "<mi>", "</math>",
    "<b>", "</b>", "<i>", "<a href=\"x\">", "</a>", "<DIV Class='A\tb'>", "<br/>", "<head>", "<body>",
    "</body>", "</html>", "<frameset>", "<noscript>", "<template>", "</template>", "<!-- c -->",
    "<!DOCTYPE html>", "<![CDATA[x]]>", "<img alt=\"a&amp;b\" src=x>", "<input value='it&apos;s'>",
    "<a title=\"line\nbreak\r\nthere\">", "<p id=\"\">", "<p a=b c d=\"e\">", "<e f=\"\0\">",
    "text", "Text Words", " ", "  ", "\t", "\n", "\r\n", "\r", "\f", "\v", "\x01", "\x7f", "\0",
    "&", "&amp;", "&lt;", "&#60;", "&notit;", "&nbsp", "<", ">", "\"", "'", "=", "/",
    "\xc3\xa9", "\xe2\x80\x94", "\xc2\x85", "\xef\xb7\x90", "\xff", "\xc3", "\xf0\x9f\x98\x80",
    "</", "<!", "<?x?>", "a<b", "x</y>", "<p\tclass=\"q\">", "<LI>", "<dd>", "<ruby><rt>",
};

// The generator starts from the same constant on each call and runs on from page to page, so a
// smaller count gives the first pages of a larger one.
static void dump_random(unsigned count)
{
    unsigned long state = 12345;
    char page[4096];
    const size_t piece_count = sizeof pieces / sizeof pieces[0];
    for (unsigned n = 0; n < count; ++n) {
        size_t size = 0;
        // Unsigned multiplication wraps, which this linear congruential step relies on. The draws
        // take the bits from 33 up, since the low bits of such a generator repeat after short
        // periods.
        state = state * 6364136223846793005UL + 1442695040888963407UL;
        unsigned length = (unsigned)(state >> 33) % 60;
        for (unsigned i = 0; i < length; ++i) {
            state = state * 6364136223846793005UL + 1442695040888963407UL;
            const char* piece = pieces[(state >> 33) % piece_count];
            // "\0" stands for a NUL byte: its length is one, not strlen's zero.
            size_t piece_size = *piece ? strlen(piece) : 1;
            // A piece is never cut in two: the page ends before one that would not fit. With at
            // most 59 pieces a page, they would have to average more than 69 bytes to get here.
            if (size + piece_size > sizeof page)
                break;
            memcpy(page + size, piece, piece_size);
            size += piece_size;
        }
        char name[32];
        snprintf(name, sizeof name, "random %u", n);
        dump_bytes(name, page, size);
    }
}

static int dump_file(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f) {
        fprintf(stderr, "tree_dump: cannot open %s\n", path);
        return 1;
    }
    size_t size = 0, capacity = 1 << 16;
    char* bytes = malloc(capacity);
    size_t got;
    while ((got = fread(bytes + size, 1, capacity - size, f)) > 0) {
        size += got;
        // Doubling as soon as the buffer is full keeps the next request above zero bytes; a
        // request for zero would return 0 and pass for the end of the file.
        if (size == capacity)
            bytes = realloc(bytes, capacity *= 2);
    }
    fclose(f);
    dump_bytes(path, bytes, size);
    free(bytes);
    return 0;
}

int main(int argc, char** argv)
{
    // A file that cannot be opened sets this to 1 for good, while the remaining arguments are
    // still dumped in their order.
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        // With nothing after it, --random falls through to the last branch and is taken for a
        // path.
        if (strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
            dump_random((unsigned)strtoul(argv[++i], NULL, 10));
        } else if (strcmp(argv[i], "-") == 0) {
            char line[8192];
            while (fgets(line, sizeof line, stdin)) {
                line[strcspn(line, "\n")] = 0;
                if (*line)
                    status |= dump_file(line);
            }
        } else {
            status |= dump_file(argv[i]);
        }
    }
    return status;
}
