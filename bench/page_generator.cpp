/*
 * Builds synthetic HTML pages from seeded random draws, for timing the compaction and its check.
 * GeneratePages draws a target size and a seed for each page; GeneratePage then writes a head,
 * adds randomly picked blocks until the target is reached, and closes the document. The block
 * functions keep no state of their own: their text and their draws pass through the Writer they
 * are handed. An added or dropped draw therefore shifts what follows in that page, while the other
 * pages keep their seeds.
 */
#include "page_generator.h"

#include <random>
#include <string_view>

namespace bench {
namespace {

// The length of this table enters each draw, so adding a word changes the pages of existing seeds.
// Accented letters take two bytes in UTF-8 and count as such towards the target size.
constexpr std::string_view Words[] = {
    "a", "o", "de", "que", "e", "do", "da", "em", "um", "para", "com", "não", "uma", "os", "no", "se", "na",
    "por", "mais", "as", "dos", "como", "mas", "foi", "ao", "ele", "das", "tem", "à", "seu", "sua", "ou",
    "ser", "quando", "muito", "há", "nos", "já", "está", "eu", "também", "só", "pelo", "pela", "até", "isso",
    "ela", "entre", "era", "depois", "sem", "mesmo", "aos", "ter", "seus", "quem", "nas", "me", "esse",
    "eles", "estão", "você", "tinha", "foram", "essa", "num", "nem", "suas", "meu", "às", "minha", "têm",
    "numa", "pelos", "elas", "havia", "seja", "qual", "será", "nós", "tenho", "lhe", "deles", "essas",
    "esses", "pelas", "este", "fosse", "dele", "informação", "página", "cidade", "governo", "educação",
    "saúde", "público", "município", "relatório", "através", "coração", "ação", "região", "população",
    "três", "árvore", "época", "óculos", "pão", "irmã", "café", "açúcar", "lição", "música", "física",
    "história", "português", "manhã", "avó", "trabalho", "escola", "professor", "estudantes", "projeto",
    "sistema", "programa", "arquivo", "diretório", "endereço", "eletrônico", "serviço", "atendimento",
};

// Some names hold blanks, so as attribute values they need their quotes.
constexpr std::string_view Names[] = {"Café", "Açúcar", "Feijão", "Arroz", "Óleo de soja", "Macarrão",
                                      "Farinha", "Leite", "Pão francês", "Manteiga", "Sabão", "Fósforos"};

// Couples the page text with the generator that decides it. Even line() draws, so writing a fixed
// line moves the sequence on.
class Writer {
public:
    Writer(std::uint32_t seed) : rng_(seed) {}

    // Gives 0 to n - 1 for one draw; n must not be zero. The standard fixes the numbers of mt19937
    // but not how its distributions map them, so a plain remainder gives the same values with any
    // library.
    std::uint32_t below(std::uint32_t n) { return rng_() % n; }
    bool oneIn(std::uint32_t n) { return below(n) == 0; }
    std::string_view word() { return Words[below(std::size(Words))]; }
    std::string_view name() { return Names[below(std::size(Names))]; }

    // Editors leave blanks at the ends of some lines; the compaction strips them.
    void line(std::string_view indent, std::string_view text)
    {
        page_ += indent;
        page_ += text;
        // The test costs a draw on every line; when it succeeds, a second draw picks one to three
        // blanks.
        if (oneIn(6))
            page_.append(1 + below(3), ' ');
        page_ += "\r\n";
    }
    // For text whose trailing blanks must be exactly those given: it draws nothing and adds no
    // line break, so the caller supplies the CR LF.
    void raw(std::string_view text) { page_ += text; }

    // Puts single blanks between the words and none at either end, so callers can attach tags or
    // punctuation directly. Zero words give an empty string.
    std::string sentence(std::size_t words)
    {
        std::string s;
        for (std::size_t k = 0; k < words; ++k) {
            if (k > 0)
                s += ' ';
            // Values 0 to 3 out of 40 select markup or quotation marks, about one word in ten. A
            // link draws two words, so its address and its text usually differ.
            const std::uint32_t mark = below(40);
            if (mark == 0)
                s.append("<em>").append(word()).append("</em>");
            else if (mark == 1)
                s.append("<strong>").append(word()).append("</strong>");
            else if (mark == 2)
                s.append("<a href=\"").append(word()).append(".htm\">").append(word()).append("</a>");
            else if (mark == 3)
                s.append("\"").append(word()).append("\"");
            else
                s.append(word());
        }
        return s;
    }

    // Gives the page itself, not a copy: GeneratePage reads its size after each block and moves it
    // out at the end.
    std::string& page() { return page_; }

private:
    std::mt19937 rng_;
    std::string page_;
};

// One tab or two blanks per level: depth 3 gives three tabs or six blanks. The choice is drawn at
// each call, so neighbouring lines of one table can differ.
std::string Indent(Writer& w, int depth)
{
    // Some pages indent with tabs, most with blanks.
    return w.oneIn(5) ? std::string(std::size_t(depth), '\t') : std::string(std::size_t(depth) * 2, ' ');
}

// Leaves body open for the blocks that follow; GeneratePage writes its end tag and that of html.
void Head(Writer& w, std::string_view title)
{
    w.line("", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    w.line("", "<html>");
    w.line("", "<head>");
    w.line("  ", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    w.line("  ", "<title>" + std::string(title) + "</title>");
    w.line("  ", "<link rel=\"stylesheet\" href=\"estilo.css\" type=\"text/css\">");
    w.line("  ", "<style type=\"text/css\">");
    w.line("    ", "body { font-family: \"Verdana\", Arial, sans-serif; margin: 0 }");
    w.line("    ", "td.preco { text-align: right } a:hover { color: #C00000 }");
    w.line("  ", "</style>");
    w.line("  ", "<script language=\"JavaScript\" type=\"text/javascript\">");
    // These marks hide the script from browsers that do not know the element. The slashes before
    // the closing mark make that line a comment for JavaScript too.
    w.line("", "<!--");
    w.line("  ", "function abre(url) { window.open(url, \"janela\", 'width=400,height=300'); }");
    w.line("  ", "if (document.images) { var foto = new Image(); foto.src = \"img/foto.gif\"; }");
    w.line("", "// -->");
    w.line("  ", "</script>");
    w.line("", "</head>");
    w.line("", "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#003399\">");
}

void Table(Writer& w)
{
    const int rows = 4 + int(w.below(12));
    w.line(Indent(w, 1), "<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\" class=\"lista\">");
    w.line(Indent(w, 2), "<tr bgcolor=\"#003399\"><th align=\"left\"><font color=\"#FFFFFF\">Produto</font></th>"
                         "<th>Preço (R$)</th><th>Estoque</th></tr>");
    for (int r = 0; r < rows; ++r) {
        // From 100 to 999, so three digits without padding; two rows may get the same number.
        const std::string id = std::to_string(100 + w.below(900));
        w.line(Indent(w, 2), r % 2 ? "<tr bgcolor=\"#F0F0F0\">" : "<tr>");
        w.line(Indent(w, 3), "<td align=\"left\" valign=\"top\"><a href=\"produtos/p" + id + ".htm\" title=\""
                                 + std::string(w.name()) + " " + std::string(w.word()) + "\">" + std::string(w.name())
                                 + "</a></td>");
        // Starting the cents at 10 keeps them at two digits: draws of 7 and 35 give 7,45.
        w.line(Indent(w, 3), "<td class=\"preco\">" + std::to_string(w.below(100)) + "," + std::to_string(10 + w.below(90))
                                 + "</td>");
        // The stock figure is drawn only when the product is not sold out, so the two cases use up
        // different numbers of draws.
        w.line(Indent(w, 3), w.oneIn(3) ? "<td><strong>esgotado</strong></td>"
                                        : "<td><img src=\"img/ok.gif\" width=\"16\" height=\"16\" alt=\"\"> "
                                              + std::to_string(w.below(500)) + "</td>");
        w.line(Indent(w, 2), "</tr>");
    }
    w.line(Indent(w, 1), "</table>");
}

void Menu(Writer& w)
{
    // The class value holds a blank and needs its quotes, whereas the id beside it could stand
    // without them.
    w.line(Indent(w, 1), "<div id=\"menu\" class=\"barra lateral\">");
    w.line(Indent(w, 2), "<ul>");
    const int items = 3 + int(w.below(6));
    for (int k = 0; k < items; ++k)
        w.line(Indent(w, 3), "<li><a href=\"" + std::string(w.word()) + ".html\" onmouseover=\"window.status='"
                                 + std::string(w.word()) + "'; return true\">" + std::string(w.word()) + "</a></li>");
    w.line(Indent(w, 2), "</ul>");
    w.line(Indent(w, 1), "</div>");
    w.line("", "<!-- fim do menu -->");
}

void Form(Writer& w)
{
    w.line(Indent(w, 1), "<form action=\"/cgi-bin/pedido.pl\" method=\"post\" name=\"pedido\">");
    w.line(Indent(w, 2), "Nome: <input type=\"text\" name=\"nome\" size=\"30\" value=\"\"><br>");
    // Mixes quoted and unquoted values in one tag.
    w.line(Indent(w, 2), "E-mail: <input type=text name=email size=30 maxlength=\"60\"><br>");
    w.line(Indent(w, 2), "<select name=\"estado\">");
    for (std::string_view uf : {"SP", "RJ", "MG", "BA", "RS"})
        w.line(Indent(w, 3), "<option value=\"" + std::string(uf) + "\">" + std::string(uf) + "</option>");
    w.line(Indent(w, 2), "</select>");
    w.line(Indent(w, 2), "<textarea name=\"obs\" rows=\"3\" cols=\"40\">");
    // Blanks inside a textarea belong to its initial value, so the ones around this text are
    // content, unlike the indents of the tags.
    w.line("", "  Escreva aqui   ");
    w.line(Indent(w, 2), "</textarea>");
    w.line(Indent(w, 2), "<input type=\"submit\" value=\"Enviar pedido\"> <input type=\"reset\" value=\"Limpar\">");
    w.line(Indent(w, 1), "</form>");
}

void Cards(Writer& w)
{
    const int cards = 2 + int(w.below(4));
    for (int k = 0; k < cards; ++k) {
        w.line(Indent(w, 1), "<div class=\"cartao\">");
        w.line(Indent(w, 2), "<h3><font face=\"Arial, Helvetica\" size=\"3\">" + w.sentence(3) + "</font></h3>");
        w.line(Indent(w, 2), "<p>" + w.sentence(8 + w.below(10)) + "</p>");
        w.line(Indent(w, 1), "</div>");
    }
}

void Paragraph(Writer& w)
{
    // Hand-written text, wrapped near 75 columns.
    w.line("", "<p>");
    // Three to ten lines; the last ends in a full stop, the others in a comma.
    const int lines = 3 + int(w.below(8));
    for (int k = 0; k < lines; ++k)
        w.line("", w.sentence(9 + w.below(5)) + (k + 1 == lines ? "." : ","));
    w.line("", "</p>");
}

void List(Writer& w)
{
    // Kept until the end so that the closing tag matches the opening one.
    const bool ordered = w.oneIn(2);
    w.line("", ordered ? "<ol>" : "<ul type=\"square\">");
    const int items = 2 + int(w.below(6));
    // The items have no end tag: HTML lets the next item or the end of the list close them.
    for (int k = 0; k < items; ++k)
        w.line("  ", "<li>" + w.sentence(4 + w.below(8)));
    w.line("", ordered ? "</ol>" : "</ul>");
}

void Listing(Writer& w)
{
    w.line("", "<pre class=\"codigo\">");
    const int lines = 4 + int(w.below(10));
    for (int k = 0; k < lines; ++k) {
        std::string code(std::size_t(w.below(4)) * 4, ' ');
        code += k % 3 == 0 ? "if (total > 0 &amp;&amp; nome != \"\") {" : "  printf(\"%s: %d\\n\", nome, total);";
        if (w.oneIn(4))
            code += "    ";  // trailing blanks inside a listing are content
        // line() could add blanks at random, which a pre would show; raw() leaves the listing as
        // built above.
        w.raw(code + "\r\n");
    }
    w.line("", "</pre>");
}

void Quote(Writer& w)
{
    w.line("", "<blockquote>");
    // The opening quotation mark is passed as the indent, so it sits right against the first word.
    w.line("\"", w.sentence(10) + "\",");
    w.line("", w.sentence(8) + ".");
    w.line("", "</blockquote>");
}

// A navigation bar styled inline, as documentation sites do.
void Navigation(Writer& w)
{
    w.line("", "<nav class=\"menu\">");
    w.line("  ", "<ul class=\"nav\">");
    const int items = 5 + int(w.below(6));
    for (int k = 0; k < items; ++k)
        w.line("    ", "<li><a href=\"" + std::string(w.word()) + ".html\">" + std::string(w.word()) + "</a></li>");
    w.line("  ", "</ul>");
    w.line("", "</nav>");
}

// Line breaks carry meaning in this script: they end the // comments and stand in for semicolons.
// Joined to the next line, the first comment would swallow the declaration of secao.
void InlineScript(Writer& w)
{
    w.line("", "<script type=\"text/javascript\">");
    w.line("", "// mostra o indice da pagina");
    w.line("", "var secao = document.getElementById(\"conteudo\")");
    w.line("", "if (secao) {");
    w.line("  ", "secao.className += ' pronta'  // sem ponto e virgula");
    w.line("", "}");
    w.line("", "</script>");
}

void Code(Writer& w)
{
    w.line("", "<pre class=\"exemplo\"><code>$ veltrano-compact --no-scripts site/");
    const int lines = 3 + int(w.below(8));
    for (int k = 0; k < lines; ++k) {
        std::string code(std::size_t(w.below(3)) * 2, ' ');
        // Even lines end in two blanks that are content of the pre; odd ones carry a tag inside
        // the listing.
        code += k % 2 ? "<span class=\"k\">if</span> (n &gt; 0) {" : "  total += n;  ";
        w.raw(code + "\r\n");
    }
    w.line("", "</code></pre>");
}

void Section(Writer& w)
{
    w.line("", "<h2 id=\"s" + std::to_string(w.below(1000)) + "\">" + w.sentence(3) + "</h2>");
    const int lines = 3 + int(w.below(5));
    w.line("", "<p>");
    for (int k = 0; k < lines; ++k) {
        // Short lines with inline markup every few words.
        std::string line;
        for (int words = 0; words < 4; ++words) {
            if (words > 0)
                line += ' ';
            // Two values of seven give markup, so a line of four words averages a little over one
            // marked word.
            const std::uint32_t mark = w.below(7);
            if (mark == 0)
                line.append("<code>").append(w.word()).append("</code>");
            else if (mark == 1)
                line.append("<a href=\"#").append(w.word()).append("\">").append(w.word()).append("</a>");
            else
                line.append(w.word());
        }
        w.line("", line);
    }
    w.line("", "</p>");
    // The alt value runs across a CR LF, which is part of the value because it stands inside the
    // quotes.
    if (w.oneIn(4))
        w.line("", "<img src=\"img/figura.png\" alt=\"Figura: " + std::string(w.word()) + "\r\n"
                       + std::string(w.word()) + "\">");
}

}  // namespace

// The target is a lower bound, tested only between blocks, and the closing lines come on top. A
// target of 0 still gives a complete page, with head, heading and ending but no picked blocks.
std::string GeneratePage(PageKind kind, std::size_t targetBytes, std::uint32_t seed)
{
    Writer w(seed);
    Head(w, kind == PageKind::Markup ? "Loja do Bairro - Preços"
            : kind == PageKind::Text ? "Crônicas da semana"
                                     : "Manual - Compactação");
    if (kind == PageKind::Documentation)
        Navigation(w);
    w.line("", "<h1 align=\"center\">" + w.sentence(4) + "</h1>");
    while (w.page().size() < targetBytes) {
        // One draw from 0 to 9 weighs the blocks in tenths: a documentation page gets Section for
        // 0 to 4, Code for 5 and 6, and one value each for the rest.
        const std::uint32_t pick = w.below(10);
        if (kind == PageKind::Documentation) {
            if (pick < 5)
                Section(w);
            else if (pick < 7)
                Code(w);
            else if (pick < 8)
                InlineScript(w);
            else if (pick < 9)
                List(w);
            else
                Navigation(w);
        } else if (kind == PageKind::Markup) {
            if (pick < 4)
                Table(w);
            else if (pick < 6)
                Menu(w);
            else if (pick < 7)
                Form(w);
            else if (pick < 9)
                Cards(w);
            else
                Paragraph(w);
        } else {
            if (pick < 5)
                Paragraph(w);
            else if (pick < 7)
                List(w);
            else if (pick < 8)
                Listing(w);
            else if (pick < 9)
                Quote(w);
            else
                w.line("", "<h2>" + w.sentence(3 + w.below(4)) + "</h2>");
        }
    }
    w.line("", "<hr>");
    w.line("", "<address>Atualizado em 12/03/1998 por <a href=\"mailto:web@exemplo.com.br\">web</a></address>");
    w.line("", "</body>");
    w.raw("</html>\r\n");
    // page() returns a reference to a member, so without the move the whole text would be copied.
    return std::move(w.page());
}

std::vector<std::string> GeneratePages(std::size_t count, std::size_t minBytes, std::size_t maxBytes,
                                       std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> pages;
    for (std::size_t k = 0; k < count; ++k) {
        // With 30000 and 57000 the targets run from 30000 to 56999. The test avoids a remainder by
        // zero when both sizes are equal; the target is then minBytes.
        const std::size_t target = minBytes + (maxBytes > minBytes ? rng() % (maxBytes - minBytes) : 0);
        // The cast relies on PageKind having three values numbered from 0, so 24 pages hold eight
        // of each kind.
        pages.push_back(GeneratePage(PageKind(k % 3), target, rng()));
    }
    return pages;
}

}  // namespace bench
