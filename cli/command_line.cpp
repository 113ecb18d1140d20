/*
 * Turns the argument vector into a Parsed value: an action, the settings and, after an error, its
 * message. One table gives each option its names, whether it takes a value, and a function that
 * writes into the Parsed being built; the scan looks an argument up there, finds its value and
 * calls that function. Arguments are taken left to right, so a later option overrides an earlier
 * one that sets the same field. Rules about the command line as a whole, such as which paths go
 * together, are tested after the scan. Nothing is printed here and no file is touched; the caller
 * acts on the result.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <charconv>
#include <iterator>

namespace veltrano::cli {

// Kept by hand, apart from the options table, so an option added, renamed or given another default
// has to be changed here as well. A const at namespace scope would be local to this file; the
// extern declaration in the included header is what lets main.cpp link to it.
const std::string_view HelpText =
    "Uso: veltrano-compact [OPÇÃO]... CAMINHO...\n"
    "Compacta páginas HTML, como Compactar > Diretório do Veltrano 1.2.\n"
    "\n"
    "  um diretório   compacta as páginas dele, no lugar\n"
    "  um arquivo     compacta essa página, no lugar\n"
    "  -              lê uma página da entrada padrão e escreve na saída padrão\n"
    "                 o que o arquivo conteria depois da compactação\n"
    "\n"
    "Página é um arquivo cuja última extensão começa com \"ht\", em maiúsculas ou\n"
    "minúsculas: a.htm, b.HTML e c.ht são páginas; a.html.gz, a.html.bak e a.htm~\n"
    "não são. Arquivos e diretórios ocultos ficam de fora. Um arquivo com um byte\n"
    "NUL ou no formato gzip fica como está. Um arquivo nomeado na linha de comando\n"
    "que não seja página é recusado, e nada é gravado. Uma ligação simbólica só é\n"
    "seguida quando leva a um arquivo comum dentro do diretório.\n"
    "\n"
    "Cada linha perde os brancos do fim. Uma linha termina em LF; CR LF conta como\n"
    "uma quebra só, e um CR sozinho é um caractere comum. A página guarda os\n"
    "próprios fins de linha: as quebras que ficam saem como estavam, e a que\n"
    "termina a última linha ou vem depois da página é a primeira quebra dela (CR LF\n"
    "quando não tem nenhuma). Uma marca de ordem de bytes (BOM) no início fica no\n"
    "início. Código de servidor (<?...?>, <%...%>) e comentários condicionais\n"
    "(<!--[if ...]>...<![endif]-->) saem byte por byte, e valores de atributo com\n"
    "marcas de modelo ({{, {%, ${, %NOME%) guardam as aspas.\n"
    "\n"
    "Uma página só é regravada quando a compactação a deixa menor. Páginas com mais\n"
    "de 64000 bytes ficam como estão. Para cada página sai uma linha com o nome,\n"
    "uma tabulação e a melhora (0% quando a página ficou como estava). O nome é o\n"
    "caminho dado seguido do caminho da página dentro dele: docs/api/index.htm.\n"
    "\n"
    "Opções:\n"
    "  -r, --recursive    entra também nos subdiretórios (não nos ocultos, nem em\n"
    "                     ligações simbólicas para diretórios)\n"
    "  -o, --output CAMINHO\n"
    "                     grava os resultados em CAMINHO e deixa a entrada intacta.\n"
    "                     Com um diretório, CAMINHO é um diretório que repete a\n"
    "                     árvore da entrada e recebe todas as páginas, compactadas\n"
    "                     quando ficam menores e como estavam nos outros casos;\n"
    "                     arquivos que não são páginas não são copiados. Com um\n"
    "                     arquivo, CAMINHO é um arquivo. CAMINHO não pode ficar\n"
    "                     dentro da entrada.\n"
    "      --verify       antes de gravar uma página, lê a original e o resultado\n"
    "                     como HTML5 e compara as duas árvores; se diferirem além\n"
    "                     do que a compactação deve mudar, a página fica como\n"
    "                     estava e a primeira diferença é mostrada\n"
    "      --jobs N       compacta N páginas ao mesmo tempo (padrão: uma por\n"
    "                     núcleo, até 12; com --verify ou --max, uma por núcleo)\n"
    "  -q, --quiet        sem linhas por página, sem progresso e sem resumo; os\n"
    "                     erros ainda saem\n"
    "  -v, --verbose      diz o motivo de cada página que ficou como estava, e dá\n"
    "                     no resumo também as contagens que são zero\n"
    "      --dry-run      mostra o resultado sem gravar nenhum arquivo\n"
    "      --no-size-limit  compacta também páginas com mais de 64000 bytes\n"
    "  -h, --help         mostra esta ajuda e sai\n"
    "      --version      mostra a versão e sai\n"
    "      --             o que vem depois são caminhos, mesmo começando com \"-\"\n"
    "\n"
    "O que as páginas contêm, como em Compactar > Opções:\n"
    "      --scripts          usam VBScript ou JavaScript: as quebras de linha\n"
    "                         ficam (padrão)\n"
    "      --no-scripts       não usam scripts: as linhas são juntadas\n"
    "      --image-maps       usam mapeamento de imagens: as aspas ficam (padrão)\n"
    "      --no-image-maps    não usam mapeamento de imagens\n"
    "      --font-options     usam múltiplas opções de fontes: as aspas ficam\n"
    "      --no-font-options  não usam múltiplas opções de fontes (padrão)\n"
    "As aspas só saem com as linhas juntadas, sem mapeamento de imagens e sem\n"
    "opções de fontes.\n"
    "\n"
    "      --max          compactação máxima, como a caixa \"Compactação máxima\" de\n"
    "                     Compactar > Opções; as quatro opções acima não a mudam.\n"
    "                     Além do que a forma unida sem aspas faz, o espaço em\n"
    "                     branco do texto vira um espaço e some nas bordas dos\n"
    "                     blocos (itens de lista e células contam como blocos se\n"
    "                     o CSS da página não os põe em linha); saem os\n"
    "                     comentários (ficam os condicionais, as diretivas <!--#\n"
    "                     e as marcas de frameworks de script, e todos numa página\n"
    "                     cujos scripts leem comentários), as marcas opcionais do\n"
    "                     HTML5, os espaços repetidos dentro das marcas, a barra\n"
    "                     de /> nos elementos do HTML e o espaço e os comentários\n"
    "                     do CSS; as referências do texto e dos atributos ficam\n"
    "                     curtas (&gt; vira >, e &nbsp; vira o caractere se a\n"
    "                     página já está em UTF-8) e os nomes ficam em\n"
    "                     minúsculas. Cada página é verificada como com\n"
    "                     --verify; se mudaria, recebe a forma unida sem aspas,\n"
    "                     verificada também, ou fica como estava (-v diz\n"
    "                     por quê). A forma unida não entra numa página cujo\n"
    "                     CSS nomeia strong ou em, que ela trocaria por b e i.\n"
    "                     Não enxerga folhas de estilo fora do diretório da\n"
    "                     execução, o CSS que scripts aplicam nem scripts\n"
    "                     carregados de fora que leiam comentários.\n"
    "\n"
    "Num terminal, uma linha de progresso mostra as páginas feitas, os bytes, a\n"
    "economia até ali e o tempo. No fim, um resumo na saída de erros conta as\n"
    "páginas vistas, as regravadas e as que ficaram como estavam, por motivo (só\n"
    "as contagens que não são zero), e dá os bytes antes e depois. A economia do\n"
    "resumo é a parte dos bytes que saiu; a melhora de cada linha é quanto a\n"
    "página era maior que o resultado.\n"
    "\n"
    "Código de saída:\n"
    "    0  tudo correu bem\n"
    "    1  alguma página não pôde ser lida ou gravada, ou um arquivo nomeado não\n"
    "       é página\n"
    "    2  erro de uso; nada foi feito\n"
    "    3  nada falhou, mas com --verify alguma página ficou como estava porque o\n"
    "       resultado não passou na comparação. O site continua íntegro, por isso\n"
    "       não é 1; mas a compactação teria mudado essa página, e um script deve\n"
    "       poder notar isso sem confundir com uma falha.\n"
    "  130  interrompido (Ctrl+C): nenhuma página começa depois disso, as que\n"
    "       estavam em andamento terminam, e cada página fica antiga ou nova\n";

// Spells the program's name out instead of using ProgramName, so the two have to change together.
const std::string_view VersionText = "veltrano-compact 1.2\n";

namespace {

using Apply = std::optional<std::string> (*)(Parsed&, std::string_view value);

// One row of the options table. The plain function pointer lets the table be constexpr, and
// lambdas without captures convert to it; whatever a row changes must therefore be reached through
// the Parsed argument.
struct Option {
    char shortName;             // 0 when there is none
    std::string_view longName;  // without the dashes
    // Decides how the scan treats "=", the rest of a short bundle and the next argument. When
    // false, apply receives an empty view.
    bool takesValue;
    // Stores the value itself and returns nullopt on success; a returned text ends the parse and
    // becomes Parsed::error.
    Apply apply;                // an error text when the value is wrong
};

// Accepts a whole decimal number from 1 up to the largest int. Since 0 is refused, the "one per
// core" meaning of jobs == 0 can come only from leaving the option out.
std::optional<std::string> ParseJobs(Parsed& parsed, std::string_view value)
{
    int jobs = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), jobs);
    // from_chars stops at the first character it can't use, so "8x" leaves end short of the text's
    // end and is refused. An empty value or a number too large for int sets error, while "-2"
    // parses well and fails on jobs < 1.
    if (error != std::errc() || end != value.data() + value.size() || jobs < 1)
        return "--jobs espera um número inteiro positivo, não '" + std::string(value) + "'";
    parsed.settings.jobs = jobs;
    return std::nullopt;
}

// clang-format off
constexpr Option Options[] = {
    {'h', "help",            false, [](Parsed& p, std::string_view) { p.action = Parsed::Help; return std::optional<std::string>(); }},
    {0,   "version",         false, [](Parsed& p, std::string_view) { p.action = Parsed::Version; return std::optional<std::string>(); }},
    {'r', "recursive",       false, [](Parsed& p, std::string_view) { p.settings.recursive = true; return std::optional<std::string>(); }},
    {'o', "output",          true,  [](Parsed& p, std::string_view v) {
        // Reached by "--output=" and by -o followed by an empty argument. Without the test the
        // optional would hold an empty path and still count as an output given.
        if (v.empty())
            return std::optional<std::string>("o caminho de saída está vazio");
        // Copies the bytes with their length and decodes nothing, so a file name that isn't valid
        // UTF-8 arrives unchanged.
        p.settings.output = QByteArray(v.data(), qsizetype(v.size()));
        return std::optional<std::string>();
    }},
    {0,   "verify",          false, [](Parsed& p, std::string_view) { p.settings.verify = true; return std::optional<std::string>(); }},
    {0,   "jobs",            true,  ParseJobs},
    {'q', "quiet",           false, [](Parsed& p, std::string_view) { p.settings.verbosity = Verbosity::Quiet; return std::optional<std::string>(); }},
    {'v', "verbose",         false, [](Parsed& p, std::string_view) { p.settings.verbosity = Verbosity::Verbose; return std::optional<std::string>(); }},
    {0,   "dry-run",         false, [](Parsed& p, std::string_view) { p.settings.dryRun = true; return std::optional<std::string>(); }},
    {0,   "no-size-limit",   false, [](Parsed& p, std::string_view) { p.settings.sizeLimit = false; return std::optional<std::string>(); }},
    {0,   "scripts",         false, [](Parsed& p, std::string_view) { p.settings.declarations.scripts = true; return std::optional<std::string>(); }},
    {0,   "no-scripts",      false, [](Parsed& p, std::string_view) { p.settings.declarations.scripts = false; return std::optional<std::string>(); }},
    {0,   "image-maps",      false, [](Parsed& p, std::string_view) { p.settings.declarations.imageMaps = true; return std::optional<std::string>(); }},
    {0,   "no-image-maps",   false, [](Parsed& p, std::string_view) { p.settings.declarations.imageMaps = false; return std::optional<std::string>(); }},
    {0,   "font-options",    false, [](Parsed& p, std::string_view) { p.settings.declarations.fontOptions = true; return std::optional<std::string>(); }},
    {0,   "no-font-options", false, [](Parsed& p, std::string_view) { p.settings.declarations.fontOptions = false; return std::optional<std::string>(); }},
    {0,   "max",             false, [](Parsed& p, std::string_view) { p.settings.declarations.maximal = true; return std::optional<std::string>(); }},
};
// clang-format on

const Option* FindLong(std::string_view name)
{
    // Only the full name matches: "--verb" is not taken as short for --verbose.
    const auto found = std::find_if(std::begin(Options), std::end(Options),
                                    [name](const Option& option) { return option.longName == name; });
    // find_if over an array yields a plain pointer, and the table lives as long as the program, so
    // the caller may keep the result.
    return found == std::end(Options) ? nullptr : found;
}

// Rows without a short name hold 0, which can't match here: the characters come from C strings,
// which contain no NUL.
const Option* FindShort(char name)
{
    const auto found = std::find_if(std::begin(Options), std::end(Options),
                                    [name](const Option& option) { return option.shortName == name; });
    return found == std::end(Options) ? nullptr : found;
}

// Error messages name an option by its long form however it was typed, so a lone -o is reported as
// '--output'.
std::string Spelling(const Option& option)
{
    return "--" + std::string(option.longName);
}

}  // namespace

// Walks the arguments once, then checks the paths against each other. Callers must look at action
// first: after Error, Help or Version the settings hold only what was read up to that point, and
// the path rules have not all been checked.
Parsed ParseArguments(int argc, char** argv)
{
    Parsed parsed;
    // An alias into parsed, so what the table's functions store through parsed is seen through
    // settings too.
    Settings& settings = parsed.settings;
    // Returns a copy of parsed, which lets each caller record the error and leave in one
    // statement.
    auto fail = [&parsed](std::string message) {
        parsed.action = Parsed::Error;
        parsed.error = std::move(message);
        return parsed;
    };
    // Takes the option's value from `attached` or from the next argument.
    int i = 1;
    // An attached value wins even when empty; only nullopt makes it look at the next argument.
    // That argument is taken whatever it looks like, so "--jobs --verify" hands "--verify" to
    // ParseJobs, which refuses it.
    auto value = [&](std::optional<std::string_view> attached) -> std::optional<std::string_view> {
        if (attached)
            return attached;
        if (i + 1 >= argc)
            return std::nullopt;
        // Moves the scan's own index, so the value isn't read again as a path. For "--jobs 4
        // a.htm", i goes from 1 to 2 here, and the loop's increment then reaches a.htm at 3.
        return std::string_view(argv[++i]);
    };
    // Shared by the long and short forms, so both find values and report a missing one alike. The
    // scan never passes an attached value for an option that takes none.
    auto apply = [&](const Option& option, std::optional<std::string_view> attached) -> std::optional<std::string> {
        if (!option.takesValue)
            return option.apply(parsed, {});
        const std::optional<std::string_view> given = value(attached);
        if (!given)
            return "a opção '" + Spelling(option) + "' precisa de um valor";
        return option.apply(parsed, *given);
    };

    bool optionsEnded = false;
    // The index is declared outside the loop because value() advances it too.
    for (; i < argc; ++i) {
        const std::string_view argument = argv[i];
        // The order of the tests matters: a lone "-" is a path and must be caught before the dash
        // tests, and once optionsEnded is set even "--" or "-r" is a path.
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            settings.paths.emplace_back(argument.data(), qsizetype(argument.size()));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument.starts_with("--")) {
            const std::string_view body = argument.substr(2);
            // Splits at the first "=" only, so "--output=a=b" gives the value "a=b". Without one,
            // equals is npos and substr takes the whole body as the name.
            const std::size_t equals = body.find('=');
            const Option* option = FindLong(body.substr(0, equals));
            // The message leaves the value out. For "--foo=1", equals is 3 within body; adding 2
            // for the dashes cuts the argument to "--foo".
            if (!option)
                return fail("opção desconhecida: '" + std::string(argument.substr(0, equals == std::string_view::npos ? argument.size() : equals + 2)) + "'");
            // Nullopt and an empty view differ here: "--output=" attaches an empty value, which is
            // refused, while "--output" alone takes the next argument.
            std::optional<std::string_view> attached;
            if (equals != std::string_view::npos) {
                // Refused rather than ignored, so that "--verify=no" can't turn verification on.
                if (!option->takesValue)
                    return fail("a opção '" + Spelling(*option) + "' não aceita valor");
                attached = body.substr(equals + 1);
            }
            if (std::optional<std::string> error = apply(*option, attached))
                return fail(std::move(*error));
        } else {
            // Short options may be bundled ("-rv"); one that takes a value ends the bundle.
            for (std::size_t k = 1; k < argument.size(); ++k) {
                const Option* option = FindShort(argument[k]);
                if (!option)
                    return fail("opção desconhecida: '-" + std::string(1, argument[k]) + "'");
                std::optional<std::string_view> attached;
                // In "-rodir", r is applied at k = 1, and o at k = 2 takes "dir". When o is the
                // last letter nothing is attached, and the next argument supplies the value. An
                // "=" has no special role here: "-o=x" gives "=x".
                if (option->takesValue && k + 1 < argument.size())
                    attached = argument.substr(k + 1);
                if (std::optional<std::string> error = apply(*option, attached))
                    return fail(std::move(*error));
                // The rest of the argument was the value, so its letters must not be read as
                // options.
                if (option->takesValue)
                    break;
            }
        }
        // Tested after each whole argument, so help needs no path and hides mistakes in later
        // arguments. An earlier error has already returned, and so does one within the same
        // bundle, as in "-hx".
        if (parsed.action == Parsed::Help || parsed.action == Parsed::Version)
            return parsed;
    }

    // Past this test there is at least one path, which main and Run::All rely on when they call
    // paths.front().
    if (settings.paths.empty())
        return fail("nenhum caminho informado");
    // Compares the stored text, so "-" means standard input even after "--"; a file of that name
    // can be given as "./-".
    const bool standardInput = std::find(settings.paths.begin(), settings.paths.end(), "-") != settings.paths.end();
    // Standard output carries the page in that mode, so result lines of other paths would corrupt it.
    if (standardInput && settings.paths.size() > 1)
        return fail("'-' não pode ser combinado com outros caminhos");
    // Only what the arguments alone can show is tested here. Whether the output lies inside the
    // input, or is the same file, depends on the file system and is left to CheckOutput in
    // main.cpp.
    if (settings.output) {
        if (standardInput)
            return fail("'-' escreve na saída padrão e não pode ser combinado com -o");
        // One output path can't stand for several inputs; CheckOutput also looks at the first path
        // only.
        if (settings.paths.size() > 1)
            return fail("-o aceita um só caminho de entrada");
    }
    // The action is still Run, its default, since no option or error has changed it.
    return parsed;
}

}  // namespace veltrano::cli
