#include "page_generator.h"

#include <random>
#include <string_view>

namespace bench {
namespace {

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

constexpr std::string_view Names[] = {"Café", "Açúcar", "Feijão", "Arroz", "Óleo de soja", "Macarrão",
                                      "Farinha", "Leite", "Pão francês", "Manteiga", "Sabão", "Fósforos"};

class Writer {
public:
    Writer(std::uint32_t seed) : rng_(seed) {}

    std::uint32_t Below(std::uint32_t n) { return rng_() % n; }
    bool OneIn(std::uint32_t n) { return Below(n) == 0; }
    std::string_view Word() { return Words[Below(std::size(Words))]; }
    std::string_view Name() { return Names[Below(std::size(Names))]; }

    // Editors leave blanks at the ends of some lines; the compaction strips them.
    void Line(std::string_view indent, std::string_view text)
    {
        page_ += indent;
        page_ += text;
        if (OneIn(6))
            page_.append(1 + Below(3), ' ');
        page_ += "\r\n";
    }
    void Raw(std::string_view text) { page_ += text; }

    std::string Sentence(std::size_t words)
    {
        std::string s;
        for (std::size_t k = 0; k < words; ++k) {
            if (k > 0)
                s += ' ';
            const std::uint32_t mark = Below(40);
            if (mark == 0)
                s.append("<em>").append(Word()).append("</em>");
            else if (mark == 1)
                s.append("<strong>").append(Word()).append("</strong>");
            else if (mark == 2)
                s.append("<a href=\"").append(Word()).append(".htm\">").append(Word()).append("</a>");
            else if (mark == 3)
                s.append("\"").append(Word()).append("\"");
            else
                s.append(Word());
        }
        return s;
    }

    std::string& Page() { return page_; }

private:
    std::mt19937 rng_;
    std::string page_;
};

std::string Indent(Writer& w, int depth)
{
    // Some pages indent with tabs, most with blanks.
    return w.OneIn(5) ? std::string(std::size_t(depth), '\t') : std::string(std::size_t(depth) * 2, ' ');
}

void Head(Writer& w, std::string_view title)
{
    w.Line("", "<!DOCTYPE HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">");
    w.Line("", "<html>");
    w.Line("", "<head>");
    w.Line("  ", "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">");
    w.Line("  ", "<title>" + std::string(title) + "</title>");
    w.Line("  ", "<link rel=\"stylesheet\" href=\"estilo.css\" type=\"text/css\">");
    w.Line("  ", "<style type=\"text/css\">");
    w.Line("    ", "body { font-family: \"Verdana\", Arial, sans-serif; margin: 0 }");
    w.Line("    ", "td.preco { text-align: right } a:hover { color: #C00000 }");
    w.Line("  ", "</style>");
    w.Line("  ", "<script language=\"JavaScript\" type=\"text/javascript\">");
    w.Line("", "<!--");
    w.Line("  ", "function abre(url) { window.open(url, \"janela\", 'width=400,height=300'); }");
    w.Line("  ", "if (document.images) { var foto = new Image(); foto.src = \"img/foto.gif\"; }");
    w.Line("", "// -->");
    w.Line("  ", "</script>");
    w.Line("", "</head>");
    w.Line("", "<body bgcolor=\"#FFFFFF\" text=\"#000000\" link=\"#003399\">");
}

void Table(Writer& w)
{
    const int rows = 4 + int(w.Below(12));
    w.Line(Indent(w, 1), "<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\" width=\"100%\" class=\"lista\">");
    w.Line(Indent(w, 2), "<tr bgcolor=\"#003399\"><th align=\"left\"><font color=\"#FFFFFF\">Produto</font></th>"
                         "<th>Preço (R$)</th><th>Estoque</th></tr>");
    for (int r = 0; r < rows; ++r) {
        const std::string id = std::to_string(100 + w.Below(900));
        w.Line(Indent(w, 2), r % 2 ? "<tr bgcolor=\"#F0F0F0\">" : "<tr>");
        w.Line(Indent(w, 3), "<td align=\"left\" valign=\"top\"><a href=\"produtos/p" + id + ".htm\" title=\""
                                 + std::string(w.Name()) + " " + std::string(w.Word()) + "\">" + std::string(w.Name())
                                 + "</a></td>");
        w.Line(Indent(w, 3), "<td class=\"preco\">" + std::to_string(w.Below(100)) + "," + std::to_string(10 + w.Below(90))
                                 + "</td>");
        w.Line(Indent(w, 3), w.OneIn(3) ? "<td><strong>esgotado</strong></td>"
                                        : "<td><img src=\"img/ok.gif\" width=\"16\" height=\"16\" alt=\"\"> "
                                              + std::to_string(w.Below(500)) + "</td>");
        w.Line(Indent(w, 2), "</tr>");
    }
    w.Line(Indent(w, 1), "</table>");
}

void Menu(Writer& w)
{
    w.Line(Indent(w, 1), "<div id=\"menu\" class=\"barra lateral\">");
    w.Line(Indent(w, 2), "<ul>");
    const int items = 3 + int(w.Below(6));
    for (int k = 0; k < items; ++k)
        w.Line(Indent(w, 3), "<li><a href=\"" + std::string(w.Word()) + ".html\" onmouseover=\"window.status='"
                                 + std::string(w.Word()) + "'; return true\">" + std::string(w.Word()) + "</a></li>");
    w.Line(Indent(w, 2), "</ul>");
    w.Line(Indent(w, 1), "</div>");
    w.Line("", "<!-- fim do menu -->");
}

void Form(Writer& w)
{
    w.Line(Indent(w, 1), "<form action=\"/cgi-bin/pedido.pl\" method=\"post\" name=\"pedido\">");
    w.Line(Indent(w, 2), "Nome: <input type=\"text\" name=\"nome\" size=\"30\" value=\"\"><br>");
    w.Line(Indent(w, 2), "E-mail: <input type=text name=email size=30 maxlength=\"60\"><br>");
    w.Line(Indent(w, 2), "<select name=\"estado\">");
    for (std::string_view uf : {"SP", "RJ", "MG", "BA", "RS"})
        w.Line(Indent(w, 3), "<option value=\"" + std::string(uf) + "\">" + std::string(uf) + "</option>");
    w.Line(Indent(w, 2), "</select>");
    w.Line(Indent(w, 2), "<textarea name=\"obs\" rows=\"3\" cols=\"40\">");
    w.Line("", "  Escreva aqui   ");
    w.Line(Indent(w, 2), "</textarea>");
    w.Line(Indent(w, 2), "<input type=\"submit\" value=\"Enviar pedido\"> <input type=\"reset\" value=\"Limpar\">");
    w.Line(Indent(w, 1), "</form>");
}

void Cards(Writer& w)
{
    const int cards = 2 + int(w.Below(4));
    for (int k = 0; k < cards; ++k) {
        w.Line(Indent(w, 1), "<div class=\"cartao\">");
        w.Line(Indent(w, 2), "<h3><font face=\"Arial, Helvetica\" size=\"3\">" + w.Sentence(3) + "</font></h3>");
        w.Line(Indent(w, 2), "<p>" + w.Sentence(8 + w.Below(10)) + "</p>");
        w.Line(Indent(w, 1), "</div>");
    }
}

void Paragraph(Writer& w)
{
    // Hand-written text, wrapped near 75 columns.
    w.Line("", "<p>");
    const int lines = 3 + int(w.Below(8));
    for (int k = 0; k < lines; ++k)
        w.Line("", w.Sentence(9 + w.Below(5)) + (k + 1 == lines ? "." : ","));
    w.Line("", "</p>");
}

void List(Writer& w)
{
    const bool ordered = w.OneIn(2);
    w.Line("", ordered ? "<ol>" : "<ul type=\"square\">");
    const int items = 2 + int(w.Below(6));
    for (int k = 0; k < items; ++k)
        w.Line("  ", "<li>" + w.Sentence(4 + w.Below(8)));
    w.Line("", ordered ? "</ol>" : "</ul>");
}

void Listing(Writer& w)
{
    w.Line("", "<pre class=\"codigo\">");
    const int lines = 4 + int(w.Below(10));
    for (int k = 0; k < lines; ++k) {
        std::string code(std::size_t(w.Below(4)) * 4, ' ');
        code += k % 3 == 0 ? "if (total > 0 &amp;&amp; nome != \"\") {" : "  printf(\"%s: %d\\n\", nome, total);";
        if (w.OneIn(4))
            code += "    ";  // trailing blanks inside a listing are content
        w.Raw(code + "\r\n");
    }
    w.Line("", "</pre>");
}

void Quote(Writer& w)
{
    w.Line("", "<blockquote>");
    w.Line("\"", w.Sentence(10) + "\",");
    w.Line("", w.Sentence(8) + ".");
    w.Line("", "</blockquote>");
}

// A navigation bar styled inline, as documentation sites do.
void Navigation(Writer& w)
{
    w.Line("", "<nav class=\"menu\">");
    w.Line("  ", "<ul class=\"nav\">");
    const int items = 5 + int(w.Below(6));
    for (int k = 0; k < items; ++k)
        w.Line("    ", "<li><a href=\"" + std::string(w.Word()) + ".html\">" + std::string(w.Word()) + "</a></li>");
    w.Line("  ", "</ul>");
    w.Line("", "</nav>");
}

void InlineScript(Writer& w)
{
    w.Line("", "<script type=\"text/javascript\">");
    w.Line("", "// mostra o indice da pagina");
    w.Line("", "var secao = document.getElementById(\"conteudo\")");
    w.Line("", "if (secao) {");
    w.Line("  ", "secao.className += ' pronta'  // sem ponto e virgula");
    w.Line("", "}");
    w.Line("", "</script>");
}

void Code(Writer& w)
{
    w.Line("", "<pre class=\"exemplo\"><code>$ veltrano-compact --no-scripts site/");
    const int lines = 3 + int(w.Below(8));
    for (int k = 0; k < lines; ++k) {
        std::string code(std::size_t(w.Below(3)) * 2, ' ');
        code += k % 2 ? "<span class=\"k\">if</span> (n &gt; 0) {" : "  total += n;  ";
        w.Raw(code + "\r\n");
    }
    w.Line("", "</code></pre>");
}

void Section(Writer& w)
{
    w.Line("", "<h2 id=\"s" + std::to_string(w.Below(1000)) + "\">" + w.Sentence(3) + "</h2>");
    const int lines = 3 + int(w.Below(5));
    w.Line("", "<p>");
    for (int k = 0; k < lines; ++k) {
        // Short lines with inline markup every few words.
        std::string line;
        for (int words = 0; words < 4; ++words) {
            if (words > 0)
                line += ' ';
            const std::uint32_t mark = w.Below(7);
            if (mark == 0)
                line.append("<code>").append(w.Word()).append("</code>");
            else if (mark == 1)
                line.append("<a href=\"#").append(w.Word()).append("\">").append(w.Word()).append("</a>");
            else
                line.append(w.Word());
        }
        w.Line("", line);
    }
    w.Line("", "</p>");
    if (w.OneIn(4))
        w.Line("", "<img src=\"img/figura.png\" alt=\"Figura: " + std::string(w.Word()) + "\r\n"
                       + std::string(w.Word()) + "\">");
}

}  // namespace

std::string GeneratePage(PageKind kind, std::size_t targetBytes, std::uint32_t seed)
{
    Writer w(seed);
    Head(w, kind == PageKind::Markup ? "Loja do Bairro - Preços"
            : kind == PageKind::Text ? "Crônicas da semana"
                                     : "Manual - Compactação");
    if (kind == PageKind::Documentation)
        Navigation(w);
    w.Line("", "<h1 align=\"center\">" + w.Sentence(4) + "</h1>");
    while (w.Page().size() < targetBytes) {
        const std::uint32_t pick = w.Below(10);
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
                w.Line("", "<h2>" + w.Sentence(3 + w.Below(4)) + "</h2>");
        }
    }
    w.Line("", "<hr>");
    w.Line("", "<address>Atualizado em 12/03/1998 por <a href=\"mailto:web@exemplo.com.br\">web</a></address>");
    w.Line("", "</body>");
    w.Raw("</html>\r\n");
    return std::move(w.Page());
}

std::vector<std::string> GeneratePages(std::size_t count, std::size_t minBytes, std::size_t maxBytes,
                                       std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<std::string> pages;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t target = minBytes + (maxBytes > minBytes ? rng() % (maxBytes - minBytes) : 0);
        pages.push_back(GeneratePage(PageKind(k % 3), target, rng()));
    }
    return pages;
}

}  // namespace bench
