// veltrano-compact: the directory run of the program, for scripts and build pipelines.
#include "cli/command_line.h"
#include "cli/report.h"
#include "engine/compaction.h"
#include "pipeline/decision.h"
#include "pipeline/listing.h"
#include "pipeline/scheduler.h"

#include <QByteArray>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using namespace veltrano::cli;
namespace pipeline = veltrano::pipeline;

// Set by the first Ctrl+C: no page starts after it, the batch under way is finished, and the
// summary still comes; a second one ends the program at once, still leaving each page old or new.
std::atomic<bool> interrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free);

extern "C" void Interrupt(int signal)
{
    interrupted = true;
    std::signal(signal, SIG_DFL);
}

void Print(std::FILE* stream, std::string_view text)
{
    std::fwrite(text.data(), 1, text.size(), stream);
}

// Whether everything written to standard output and standard error reached them:
// fflush can succeed while the stream holds an error (a full disk, /dev/full).
bool WrittenOut()
{
    const bool out = std::fflush(stdout) == 0 && !std::ferror(stdout);
    if (!out)
        Print(stderr, std::string(ProgramName) + ": erro ao escrever na saída padrão\n");
    const bool err = std::fflush(stderr) == 0 && !std::ferror(stderr);
    return out && err;
}

std::string ToStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

// What the result lines call a page of a directory argument: the argument as given, then its path inside.
QByteArray NameUnder(const QByteArray& argument, const QByteArray& relative)
{
    return argument.endsWith('/') ? argument + relative : argument + '/' + relative;
}

QByteArray BaseName(const QByteArray& path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

QByteArray ParentOf(const QByteArray& path)
{
    const qsizetype slash = path.lastIndexOf('/');
    return slash <= 0 ? QByteArray("/") : path.left(slash);
}

QByteArray RealPath(const QByteArray& path)
{
    std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.constData(), nullptr), &std::free);
    return real ? QByteArray(real.get()) : QByteArray();
}

// The absolute path with every link resolved, also for a path that does not exist yet:
// its missing tail cannot hold links, so it is resolved by its names alone.
QByteArray Resolve(QByteArray path)
{
    if (!path.startsWith('/')) {
        char cwd[PATH_MAX];
        if (!::getcwd(cwd, sizeof cwd))
            return {};
        path = QByteArray(cwd) + '/' + path;
    }
    std::vector<QByteArray> missing;
    QByteArray existing = path;
    QByteArray real;
    while ((real = RealPath(existing)).isEmpty()) {
        while (existing.size() > 1 && existing.endsWith('/'))
            existing.chop(1);
        if (existing == "/")
            return {};
        missing.push_back(BaseName(existing));
        existing = ParentOf(existing);
    }
    for (auto name = missing.rbegin(); name != missing.rend(); ++name) {
        if (name->isEmpty() || *name == ".")
            continue;
        if (*name == "..")
            real = ParentOf(real);
        else
            real = real == "/" ? "/" + *name : real + '/' + *name;
    }
    return real;
}

bool IsWithin(const QByteArray& path, const QByteArray& directory)
{
    return path == directory || directory == "/" || path.startsWith(directory + '/');
}

enum class Kind { Missing, Directory, Other };

Kind KindOf(const QByteArray& path, struct stat* info = nullptr)
{
    struct stat local;
    struct stat& st = info ? *info : local;
    if (::stat(path.constData(), &st) != 0)
        return Kind::Missing;
    return S_ISDIR(st.st_mode) ? Kind::Directory : Kind::Other;
}

// The usage error an output path makes for this input, if any.
std::optional<std::string> CheckOutput(const QByteArray& input, const QByteArray& output)
{
    struct stat inputInfo, outputInfo;
    const Kind inputKind = KindOf(input, &inputInfo);
    const Kind outputKind = KindOf(output, &outputInfo);
    std::string shown = "'";
    shown += ToStd(output);
    shown += '\'';
    if (inputKind == Kind::Missing)
        return std::nullopt;  // the run itself reports the missing input
    if (inputKind == Kind::Directory && outputKind == Kind::Other)
        return "a saída " + shown + " já existe e não é um diretório";
    if (inputKind == Kind::Other && outputKind == Kind::Directory)
        return "a saída " + shown + " é um diretório; com um arquivo de entrada, a saída é um arquivo";
    if (inputKind == Kind::Other && outputKind == Kind::Other && inputInfo.st_dev == outputInfo.st_dev &&
        inputInfo.st_ino == outputInfo.st_ino)
        return "a saída " + shown + " é o próprio arquivo de entrada";
    const QByteArray inputReal = Resolve(input);
    const QByteArray outputReal = Resolve(output);
    if (inputKind == Kind::Directory && !inputReal.isEmpty() && !outputReal.isEmpty() && IsWithin(outputReal, inputReal))
        return "a saída " + shown + " fica dentro da entrada '" + ToStd(input) + "'";
    if (inputKind == Kind::Other && !inputReal.isEmpty() && inputReal == outputReal)
        return "a saída " + shown + " é o próprio arquivo de entrada";
    return std::nullopt;
}

// Why a file named on the command line is refused before anything is written, if it is.
std::optional<std::string_view> WhyNotAPage(const QByteArray& path, Kind kind)
{
    if (kind == Kind::Missing)
        return std::nullopt;  // the run reports it as a file it could not read
    struct stat info;
    if (::stat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode))
        return "não é um arquivo comum; nada foi gravado";
    if (!pipeline::IsPageName(ToStd(BaseName(path))))
        return "não é uma página: a última extensão do nome não começa com \"ht\", ou o nome é oculto; nada "
               "foi gravado";
    return std::nullopt;
}

class Run {
public:
    explicit Run(const Settings& settings) : settings_(settings), report_(settings.verbosity)
    {
        run_.page.options = veltrano::DeriveCompactionOptions(settings.declarations);
        run_.page.sizeLimit = settings.sizeLimit;
        run_.page.verify = settings.verify;
        run_.recursive = settings.recursive;
        run_.dryRun = settings.dryRun;
        run_.jobs = settings.jobs;
        run_.freeCheckBuffers = false;  // the program ends after the run
        if (settings.output)
            run_.output = *settings.output;
    }

    // Compacts every path in turn and says how it went as the exit code.
    int All()
    {
        if (settings_.paths.front() == "-")
            return CompactStandardInput();

        // Every named file is judged by its name before anything is written, and the
        // directories are listed first, so that the progress line knows the whole run.
        struct Item {
            QByteArray path;
            std::optional<pipeline::Listing> listing;
        };
        std::vector<Item> items;
        bool refused = false;
        for (const QByteArray& path : settings_.paths) {
            const Kind kind = KindOf(path);
            if (kind == Kind::Directory) {
                items.push_back({path, pipeline::ListPages(path, settings_.recursive)});
            } else {
                if (const std::optional<std::string_view> why = WhyNotAPage(path, kind)) {
                    report_.refused(path, *why);
                    refused = true;
                }
                items.push_back({path, std::nullopt});
            }
        }
        if (refused) {
            report_.finish();
            return SomeFileFailed;
        }
        for (const Item& item : items) {
            if (item.listing && item.listing->ok())
                report_.listed(item.listing->pages.size(), item.listing->totalBytes);
        }

        std::signal(SIGINT, Interrupt);
        std::signal(SIGTERM, Interrupt);
        for (const Item& item : items) {
            if (interrupted)
                break;
            if (item.listing)
                CompactDirectory(item.path, *item.listing);
            else
                CompactFile(item.path);
        }
        if (interrupted)
            report_.say("Compactação Interrompida.");
        report_.finish();
        if (!WrittenOut())
            return SomeFileFailed;
        if (interrupted)
            return Interrupted;
        if (report_.anyFailed())
            return SomeFileFailed;
        return report_.anyNotVerified() ? SomePageNotVerified : Success;
    }

private:
    void CompactDirectory(const QByteArray& directory, const pipeline::Listing& listing)
    {
        if (!listing.ok()) {
            report_.error(directory, "Erro ao ler diretório", listing.detail.toStdString());
            return;
        }
        if (!settings_.recursive && !listing.subdirectories.empty())
            report_.notice(directory, std::to_string(listing.subdirectories.size()) +
                                          (listing.subdirectories.size() == 1 ? " subdiretório não foi percorrido"
                                                                               : " subdiretórios não foram percorridos") +
                                          " (use -r para entrar neles)");
        if (listing.pages.empty()) {
            report_.notice(directory, "Este diretório não possui nenhum arquivo HTML.");
            return;
        }
        const pipeline::Summary summary =
            pipeline::RunListing(
                listing, run_,
                [&](const pipeline::PageResult& result) {
                    report_.page(NameUnder(directory, result.relativePath), result);
                    return true;
                },
                &interrupted);
        if (!summary.listing.ok())
            report_.error(directory, "Erro ao ler diretório", summary.listing.detail.toStdString());
    }

    void CompactFile(const QByteArray& path)
    {
        struct stat info;
        const int error = ::stat(path.constData(), &info) == 0 ? 0 : errno;
        if (error != 0 && !pipeline::IsPageName(ToStd(BaseName(path)))) {
            // Said as for a missing page, not as a refused name: there is nothing to refuse.
            pipeline::PageResult missing;
            missing.relativePath = path;
            missing.status = pipeline::PageStatus::Failed;
            missing.error = error == ENOENT ? veltrano::files::FileError::NotFound
                                            : veltrano::files::FileError::ReadFailed;
            missing.detail = error == ENOENT ? QStringLiteral("arquivo não encontrado")
                                             : QString::fromLocal8Bit(std::strerror(error));
            report_.page(path, missing);
            return;
        }
        report_.page(path, pipeline::RunFile(path, run_));
    }

    // Writes exactly what a file holding the input would hold after the run: the page
    // goes through the same decision as a page of a directory. It is read in blocks and
    // joined once, so that at most two copies of it are ever held.
    int CompactStandardInput()
    {
        // One byte past the limit is enough for the decision to see that the page is too large.
        const std::size_t limit = run_.page.sizeLimit ? std::size_t(pipeline::MaxPageSize) + 1 : SIZE_MAX;
        constexpr std::size_t BlockSize = std::size_t(1) << 20;
        std::vector<std::string> blocks;
        std::size_t size = 0;
        for (;;) {
            std::string block(std::min(BlockSize, limit - size), '\0');
            const std::size_t got = std::fread(block.data(), 1, block.size(), stdin);
            block.resize(got);
            size += got;
            if (got > 0)
                blocks.push_back(std::move(block));
            if (got == 0 || size >= limit || std::feof(stdin) || std::ferror(stdin))
                break;
        }
        auto readFailed = [] {
            Print(stderr, std::string(ProgramName) + ": erro ao ler a entrada padrão\n");
            return SomeFileFailed;
        };
        if (std::ferror(stdin))
            return readFailed();
        std::string input;
        if (blocks.size() == 1) {
            input = std::move(blocks.front());
        } else {
            input.reserve(size);
            for (std::string& block : blocks)
                input += std::exchange(block, {});
        }
        blocks.clear();

        pipeline::PageSettings page = run_.page;
        page.appendLineEnd = true;
        pipeline::PageDecision decision = pipeline::DecidePage(input, page);
        pipeline::PageResult result;
        result.relativePath = "-";
        result.status = decision.status;
        result.detail = decision.detail;
        result.lengthBefore = input.size();
        report_.filtered(result);
        if (decision.status == pipeline::PageStatus::Rewritten) {
            std::string().swap(input);
            Print(stdout, decision.bytes);
        } else {
            // Left as it was: it passes through, and a page too large to compact without being held whole.
            std::string().swap(decision.bytes);
            Print(stdout, input);
            if (decision.status == pipeline::PageStatus::TooLarge) {
                std::string chunk(BlockSize, '\0');
                while (const std::size_t got = std::fread(chunk.data(), 1, chunk.size(), stdin))
                    Print(stdout, std::string_view(chunk.data(), got));
                if (std::ferror(stdin))
                    return readFailed();
            }
        }
        if (!WrittenOut())
            return SomeFileFailed;
        if (decision.status == pipeline::PageStatus::Failed)
            return SomeFileFailed;
        return decision.status == pipeline::PageStatus::NotVerified ? SomePageNotVerified : Success;
    }

    const Settings& settings_;
    pipeline::RunSettings run_;
    Report report_;
};

}  // namespace

int main(int argc, char** argv)
{
    const Parsed parsed = ParseArguments(argc, argv);
    switch (parsed.action) {
    case Parsed::Help:
        Print(stdout, HelpText);
        return WrittenOut() ? Success : SomeFileFailed;
    case Parsed::Version:
        Print(stdout, VersionText);
        return WrittenOut() ? Success : SomeFileFailed;
    case Parsed::Error:
        Print(stderr, std::string(ProgramName) + ": " + parsed.error + "\n" +
                          "Tente 'veltrano-compact --help' para mais informações.\n");
        return UsageError;
    case Parsed::Run:
        break;
    }
    if (parsed.settings.output) {
        if (const std::optional<std::string> error = CheckOutput(parsed.settings.paths.front(), *parsed.settings.output)) {
            Print(stderr, std::string(ProgramName) + ": " + *error + "\n" +
                              "Tente 'veltrano-compact --help' para mais informações.\n");
            return UsageError;
        }
    }
    return Run(parsed.settings).All();
}
