// veltrano-compact: the compaction of the directory run, for scripts and build pipelines.
#include "engine/compaction.h"
#include "platform/page_files.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

namespace {

using veltrano::platform::FileError;
using veltrano::platform::MaxPageFileSize;

constexpr std::string_view ProgramName = "veltrano-compact";

constexpr std::string_view HelpText =
    "Uso: veltrano-compact [OPÇÃO]... CAMINHO...\n"
    "Compacta páginas HTML no lugar, como Compactar > Diretório do Veltrano 1.2.\n"
    "\n"
    "  um diretório   compacta os arquivos \"*.ht*\" dele\n"
    "  um arquivo     compacta esse arquivo\n"
    "  -              lê uma página da entrada padrão e escreve na saída padrão\n"
    "                 o que o arquivo conteria depois da compactação\n"
    "\n"
    "Um arquivo só é regravado quando a compactação o deixa menor. Arquivos com\n"
    "mais de 64000 bytes ficam como estão. Para cada arquivo sai uma linha com o\n"
    "nome, uma tabulação e a melhora (0% quando o arquivo ficou como estava).\n"
    "\n"
    "O que as páginas contêm, como em Compactar > Opções:\n"
    "  --scripts          usam VBScript ou JavaScript: as quebras de linha ficam\n"
    "                     (padrão)\n"
    "  --no-scripts       não usam scripts: as linhas são juntadas\n"
    "  --image-maps       usam mapeamento de imagens: as aspas ficam (padrão)\n"
    "  --no-image-maps    não usam mapeamento de imagens\n"
    "  --font-options     usam múltiplas opções de fontes: as aspas ficam\n"
    "  --no-font-options  não usam múltiplas opções de fontes (padrão)\n"
    "As aspas só saem com as linhas juntadas, sem mapeamento de imagens e sem\n"
    "opções de fontes.\n"
    "\n"
    "Outras opções:\n"
    "  --dry-run          mostra o resultado sem gravar nenhum arquivo\n"
    "  --no-size-limit    compacta também arquivos com mais de 64000 bytes\n"
    "  --help             mostra esta ajuda e sai\n"
    "  --version          mostra a versão e sai\n"
    "  --                 o que vem depois são caminhos, mesmo começando com \"-\"\n"
    "\n"
    "Código de saída: 0 se tudo correu bem, 1 se algum arquivo não pôde ser lido\n"
    "ou gravado, 2 em erro de uso.\n";

constexpr std::string_view VersionText = "veltrano-compact 1.2\n";

enum ExitCode { Success = 0, SomeFileFailed = 1, UsageError = 2 };

struct Settings {
    veltrano::PageDeclarations declarations;
    bool dryRun = false;
    bool sizeLimit = true;
    std::vector<QString> paths;
};

struct Parsed {
    enum { Run, Help, Version, Error } action = Run;
    Settings settings;
    std::string error;
};

Parsed ParseArguments(int argc, char** argv)
{
    Parsed parsed;
    Settings& settings = parsed.settings;
    auto fail = [&parsed](std::string message) {
        parsed.action = Parsed::Error;
        parsed.error = std::move(message);
        return parsed;
    };
    bool optionsEnded = false;
    bool standardInput = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument = argv[i];
        if (optionsEnded || argument == "-" || !argument.starts_with('-')) {
            standardInput = standardInput || argument == "-";
            settings.paths.push_back(QFile::decodeName(argv[i]));
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            parsed.action = Parsed::Help;
            return parsed;
        } else if (argument == "--version") {
            parsed.action = Parsed::Version;
            return parsed;
        } else if (argument == "--scripts" || argument == "--no-scripts") {
            settings.declarations.scripts = argument == "--scripts";
        } else if (argument == "--image-maps" || argument == "--no-image-maps") {
            settings.declarations.imageMaps = argument == "--image-maps";
        } else if (argument == "--font-options" || argument == "--no-font-options") {
            settings.declarations.fontOptions = argument == "--font-options";
        } else if (argument == "--dry-run") {
            settings.dryRun = true;
        } else if (argument == "--no-size-limit") {
            settings.sizeLimit = false;
        } else {
            return fail("opção desconhecida: '" + std::string(argument) + "'");
        }
    }
    if (settings.paths.empty())
        return fail("nenhum caminho informado");
    // Standard output carries the page in that mode, so result lines of other paths would corrupt it.
    if (standardInput && settings.paths.size() > 1)
        return fail("'-' não pode ser combinado com outros caminhos");
    return parsed;
}

void Print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

void Complain(const QString& path, std::string_view what, const QString& detail)
{
    std::string line(ProgramName);
    line += ": ";
    line += QFile::encodeName(path).toStdString();
    line += ": ";
    line += what;
    if (!detail.isEmpty())
        line += " (" + detail.toStdString() + ")";
    line += '\n';
    Print(stderr, line);
}

class Run {
public:
    explicit Run(const Settings& settings)
        : settings_(settings), options_(veltrano::DeriveCompactionOptions(settings.declarations))
    {
    }

    // Compacts every path in turn and says how it went as the exit code.
    int All()
    {
        for (const QString& path : settings_.paths) {
            if (path == QLatin1String("-"))
                CompactStandardInput();
            else if (QFileInfo(path).isDir())
                CompactDirectory(path);
            else
                CompactFile(path, path);
        }
        if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
            Print(stderr, std::string(ProgramName) + ": erro ao escrever na saída padrão\n");
            failed_ = true;
        }
        return failed_ ? SomeFileFailed : Success;
    }

private:
    std::int64_t Limit() const { return settings_.sizeLimit ? MaxPageFileSize : INT64_MAX; }

    void Entry(const QString& name, bool compacted, std::size_t compactedLength = 0, std::size_t lengthBefore = 0)
    {
        std::string line = veltrano::BatchResultEntry(QFile::encodeName(name).toStdString(), compacted,
                                                      compactedLength, lengthBefore);
        line += '\n';
        Print(stdout, line);
    }

    void CompactDirectory(const QString& directory)
    {
        const veltrano::platform::ListResult list = veltrano::platform::ListPageFiles(directory);
        if (!list.ok()) {
            Complain(directory, "Erro ao ler diretório", list.detail);
            failed_ = true;
            return;
        }
        if (list.names.isEmpty()) {
            Complain(directory, "Este diretório não possui nenhum arquivo HTML.", {});
            return;
        }
        const QDir dir(directory);
        for (const QString& name : list.names)
            CompactFile(dir.filePath(name), name);
    }

    // `name` is what the result line shows: the entry name in a directory, the path as given otherwise.
    void CompactFile(const QString& path, const QString& name)
    {
        veltrano::platform::ReadResult read = veltrano::platform::ReadPageFile(path, Limit());
        if (read.error == FileError::TooLarge) {
            Entry(name, false);
            return;
        }
        if (!read.ok()) {
            Complain(path, "Erro ao ler arquivo", read.detail);
            failed_ = true;
            return;
        }
        std::string result;
        try {
            result = veltrano::CompactPage(read.bytes, options_);
        } catch (const std::exception&) {
            Complain(path, "Ocorreu um erro.", QStringLiteral("não foi possível compactar"));
            failed_ = true;
            return;
        }
        const std::size_t compacted = result.size();
        const std::size_t before = read.bytes.size();
        if (compacted >= before) {
            Entry(name, false);
            return;
        }
        if (!settings_.dryRun) {
            result += veltrano::LineBreak;
            const veltrano::platform::FileResult written = veltrano::platform::ReplacePageFile(path, result);
            if (!written.ok()) {
                Complain(path, "Erro ao salvar arquivo", written.detail);
                failed_ = true;
                return;
            }
        }
        Entry(name, true, compacted, before);
    }

    // Writes exactly what a file holding the input would hold after the run.
    void CompactStandardInput()
    {
        std::string input;
        const std::int64_t limit = Limit();
        char chunk[65536];
        bool overLimit = false;
        for (;;) {
            const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin);
            input.append(chunk, got);
            if (std::int64_t(input.size()) > limit) {
                overLimit = true;
                break;
            }
            if (got < sizeof chunk)
                break;
        }
        if (std::ferror(stdin)) {
            Print(stderr, std::string(ProgramName) + ": erro ao ler a entrada padrão\n");
            failed_ = true;
            return;
        }
        if (overLimit) {
            // Too large to compact, so it passes through as it is, without holding all of it.
            Print(stdout, input);
            while (const std::size_t got = std::fread(chunk, 1, sizeof chunk, stdin))
                Print(stdout, std::string_view(chunk, got));
            if (std::ferror(stdin)) {
                Print(stderr, std::string(ProgramName) + ": erro ao ler a entrada padrão\n");
                failed_ = true;
            }
            return;
        }
        std::string result;
        try {
            result = veltrano::CompactPage(input, options_);
        } catch (const std::exception&) {
            Print(stderr, std::string(ProgramName) + ": -: Ocorreu um erro. (não foi possível compactar)\n");
            failed_ = true;
            return;
        }
        if (result.size() < input.size()) {
            // The input is no longer needed: free it before the result goes out.
            std::string().swap(input);
            result += veltrano::LineBreak;
            Print(stdout, result);
        } else {
            Print(stdout, input);
        }
    }

    const Settings& settings_;
    const veltrano::CompactionOptions options_;
    bool failed_ = false;
};

}  // namespace

int main(int argc, char** argv)
{
    const Parsed parsed = ParseArguments(argc, argv);
    switch (parsed.action) {
    case Parsed::Help:
        Print(stdout, HelpText);
        return std::fflush(stdout) == 0 ? Success : SomeFileFailed;
    case Parsed::Version:
        Print(stdout, VersionText);
        return std::fflush(stdout) == 0 ? Success : SomeFileFailed;
    case Parsed::Error:
        Print(stderr, std::string(ProgramName) + ": " + parsed.error + "\n" +
                          "Tente 'veltrano-compact --help' para mais informações.\n");
        return UsageError;
    case Parsed::Run:
        break;
    }
    return Run(parsed.settings).All();
}
