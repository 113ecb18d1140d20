/*
 * Turns the events of a compaction run into terminal text and keeps the running counts behind it.
 * Each page result raises the counters, may put out a reason or an error, and then may redraw a
 * throttled progress line on stderr. Error and reason text goes through writeError(), which clears
 * the progress line first, so the two never share a line. While both streams are terminals, result
 * lines collect in heldLines_ until erase() puts them out. finish() clears the screen line before
 * it prints the summary built from the same counters. Nothing here locks, so calls must come from
 * one thread at a time.
 */
#include "cli/report.h"

#include <QLocale>

#include <algorithm>
#include <cstdio>
#include <vector>

#include <sys/ioctl.h>
#include <unistd.h>

namespace veltrano::cli {

namespace {

using pipeline::PageResult;
using pipeline::PageStatus;

// Caps redraws at about ten a second, however fast results arrive.
constexpr auto RedrawInterval = std::chrono::milliseconds(100);

void Write(std::FILE* stream, std::string_view text)
{
    // The length is passed along because a string_view need not end in a zero byte.
    std::fwrite(text.data(), 1, text.size(), stream);
}

std::string ToStd(const QByteArray& bytes)
{
    return std::string(bytes.constData(), std::size_t(bytes.size()));
}

const QLocale& Portuguese()
{
    // Built on the first call and then shared. Naming the locale keeps figures alike whatever the
    // user's system is set to: 1234567 reads "1.234.567".
    static const QLocale locale(QLocale::Portuguese, QLocale::Brazil);
    return locale;
}

std::string Number(std::uint64_t n)
{
    return Portuguese().toString(qulonglong(n)).toStdString();
}

std::string Megabytes(std::uint64_t bytes)
{
    // Decimal megabytes, not 1048576 bytes: 2345678 bytes read "2,3 MB".
    return Portuguese().toString(double(bytes) / 1e6, 'f', 1).toStdString() + " MB";
}

std::string Percent(std::uint64_t before, std::uint64_t after)
{
    // The test for growth comes before the unsigned subtraction, which would otherwise wrap to a
    // huge number. 2000 bytes cut to 1500 give 25.0; an empty or a grown total gives 0.0.
    const double saved = before == 0 || after >= before ? 0.0 : 100.0 * double(before - after) / double(before);
    return Portuguese().toString(saved, 'f', 1).toStdString() + "%";
}

// "0:07", "12:34", "1:02:03".
std::string ClockText(std::chrono::seconds time)
{
    // 3723 seconds split into 3723 / 3600 = 1, 62 % 60 = 2 and 3723 % 60 = 3, shown as "1:02:03".
    const long long total = time.count();
    char text[32];
    if (total >= 3600)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", total / 3600, total / 60 % 60, total % 60);
    else
        std::snprintf(text, sizeof text, "%lld:%02lld", total / 60, total % 60);
    return text;
}

// "0,4 s", "12,3 s", "2 min 05 s".
std::string Duration(std::chrono::duration<double> time)
{
    const double seconds = time.count();
    if (seconds < 60)
        return Portuguese().toString(seconds, 'f', 1).toStdString() + " s";
    // Fractions are cut off, not rounded: 125.9 s become 125 and read "2 min 05 s".
    const long long whole = static_cast<long long>(seconds);
    char text[48];
    std::snprintf(text, sizeof text, "%lld min %02lld s", whole / 60, whole % 60);
    return text;
}

// The first `columns` characters of UTF-8 text, so that the line never wraps and \r redraws it.
std::string FitColumns(std::string text, std::size_t columns)
{
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Bytes of the form 10xxxxxx continue a character and are not counted, so a cut falls only
        // where a new character starts. "páginas" with 2 columns returns "pá", which is 3 bytes.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80)
            continue;
        if (seen++ == columns)
            return text.substr(0, i);
    }
    return text;
}

std::size_t TerminalColumns()
{
    winsize size{};
    // The question goes to stderr, where the progress line is drawn. A failed call or a width of 0
    // falls back to 80, so the result is at least 1 and draw() can subtract one from it.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0)
        return size.ws_col;
    return 80;
}

std::string_view FailureWhat(const PageResult& result)
{
    using files::FileError;
    // Only the errors named here count as saving errors; any other value is reported as a reading
    // error.
    switch (result.error) {
    case FileError::NotWritable:
    case FileError::WriteFailed:
    case FileError::NotKept:  // what surrounds the page (owner, links, attributes) could not be kept
        return "Erro ao salvar arquivo";
    default:
        return "Erro ao ler arquivo";
    }
}

}  // namespace

// holdLines_ is computed from progress_, so progress_ must stay declared before it in the class:
// members are initialized in declaration order.
Report::Report(Verbosity verbosity)
    : verbosity_(verbosity),
      progress_(verbosity != Verbosity::Quiet && ::isatty(STDERR_FILENO) == 1),
      holdLines_(progress_ && ::isatty(STDOUT_FILENO) == 1)
{
}

Report::~Report()
{
    // Puts out held lines and clears the progress line even when finish() was never called.
    erase();
}

void Report::listed(std::size_t pages, std::uint64_t bytes)
{
    // Totals grow listing by listing, so the progress line's total can rise while pages are
    // already being done.
    total_ += pages;
    totalBytes_ += bytes;
    maybeDraw();
}

void Report::page(const QByteArray& name, const PageResult& result)
{
    ++done_;
    // The status value is the array index, so the values must stay within 0 to PageStatusCount -
    // 1.
    ++byStatus_[int(result.status)];
    bytesBefore_ += result.lengthBefore;
    bytesAfter_ += result.lengthNow();

    // A page that was not written gets no result line: its figure would claim a gain.
    if (explain(ToStd(name), result) && verbosity_ != Verbosity::Quiet) {
        // The copy carries the name to show, while the caller's result keeps its own path.
        pipeline::PageResult named = result;
        named.relativePath = name;
        QByteArray line = pipeline::ResultLine(named);
        line += '\n';
        // On a shared terminal a direct write would land on the progress line. Holding the lines
        // lets one redraw put out a whole batch; elsewhere stdout gets each line at once.
        if (holdLines_)
            heldLines_.append(line.constData(), std::size_t(line.size()));
        else
            Write(stdout, std::string_view(line.constData(), std::size_t(line.size())));
    }
    maybeDraw();
}

void Report::filtered(const PageResult& result)
{
    // done_ stays as it is, but the status count is still needed by anyNotVerified().
    ++byStatus_[int(result.status)];
    explain("-", result);
}

bool Report::explain(const std::string& shown, const PageResult& result)
{
    const QByteArray name = QByteArray::fromStdString(shown);
    switch (result.status) {
    case PageStatus::Failed:
        // Feeds anyFailed(). A page that is not verified leaves this flag alone and is found
        // through its status count instead.
        failed_ = true;
        writeError(std::string(ProgramName) + ": " + shown + ": " + std::string(FailureWhat(result)) +
                   (result.detail.isEmpty() ? "" : " (" + result.detail.toStdString() + ")") + "\n");
        return false;
    case PageStatus::NotVerified:
        // Always said: the page was kept because the compaction would have changed what it is.
        writeError(std::string(ProgramName) + ": " + shown +
                   ": não passou na verificação e ficou como estava: " + result.detail.toStdString() + "\n");
        break;
    case PageStatus::NotShorter:
        reason(name, "não ficaria menor", result.detail);
        break;
    case PageStatus::TooLarge:
        reason(name, "tem mais de 64000 bytes", result.detail);
        break;
    case PageStatus::NotAPage:
        reason(name, "não é uma página", result.detail);
        break;
    case PageStatus::LinkSkipped:
        reason(name, "ligação simbólica não seguida", result.detail);
        break;
    case PageStatus::Rewritten:
        // The maximum form fell back to the joined form without quotes.
        if (!result.detail.isEmpty())
            reason(name, "foi gravada na forma unida sem aspas", result.detail);
        break;
    }
    return true;
}

void Report::refused(const QByteArray& name, std::string_view why)
{
    // Not a page, so not a page seen: the summary counts it apart.
    ++refused_;
    failed_ = true;
    writeError(std::string(ProgramName) + ": " + ToStd(name) + ": " + std::string(why) + "\n");
}

void Report::error(const QByteArray& path, std::string_view what, std::string_view detail)
{
    failed_ = true;
    writeError(std::string(ProgramName) + ": " + ToStd(path) + ": " + std::string(what) +
               (detail.empty() ? "" : " (" + std::string(detail) + ")") + "\n");
}

void Report::say(std::string_view what)
{
    writeError(std::string(ProgramName) + ": " + std::string(what) + "\n");
}

void Report::notice(const QByteArray& path, std::string_view what)
{
    if (verbosity_ != Verbosity::Quiet)
        writeError(std::string(ProgramName) + ": " + ToStd(path) + ": " + std::string(what) + "\n");
}

void Report::reason(const QByteArray& name, std::string_view reason, const QString& detail)
{
    // Reasons appear only in the verbose mode, unlike errors, which go out at any verbosity.
    if (verbosity_ != Verbosity::Verbose)
        return;
    writeError(ToStd(name) + ": " + std::string(reason) +
               (detail.isEmpty() ? "" : " (" + detail.toStdString() + ")") + "\n");
}

void Report::writeError(std::string_view line)
{
    // The progress line is taken away first, so that the message stands on a line of its own;
    // the next redraw brings the progress line back below it.
    erase();
    Write(stderr, line);
}

void Report::maybeDraw()
{
    if (!progress_)
        return;
    const Clock::time_point now = Clock::now();
    // After erase() drawn_ is false, so the next call redraws at once, even 30 ms after the last
    // draw. The same test lets the first draw through before lastDraw_ has a meaningful value.
    if (drawn_ && now - lastDraw_ < RedrawInterval)
        return;
    lastDraw_ = now;
    draw();
}

void Report::draw()
{
    std::string line = "\r";
    // One column stays free, since filling the last one can move the cursor to the next row, where
    // \r no longer reaches the start of the text.
    line += FitColumns(progressText(), TerminalColumns() - 1);
    // Clears what is left of a longer earlier line.
    line += "\x1b[K";
    if (!heldLines_.empty()) {
        erase();
        Write(stdout, heldLines_);
        heldLines_.clear();
        std::fflush(stdout);
    }
    Write(stderr, line);
    std::fflush(stderr);
    drawn_ = true;
}

void Report::erase()
{
    if (!heldLines_.empty() || drawn_) {
        // The progress line must go before the held lines are written, or the first of them would
        // start in the middle of it.
        if (drawn_)
            Write(stderr, "\r\x1b[K");
        drawn_ = false;
        if (!heldLines_.empty()) {
            Write(stdout, heldLines_);
            heldLines_.clear();
            std::fflush(stdout);
        }
    }
}

std::string Report::progressText() const
{
    const auto elapsed = Clock::now() - start_;
    // Pages can be reported without having been listed; taking the larger figure avoids showing
    // something like "5/3".
    const std::size_t total = std::max(total_, done_);
    const std::uint64_t totalBytes = std::max(totalBytes_, bytesBefore_);
    std::string text = Number(done_) + "/" + Number(total) + " páginas  " + Megabytes(bytesBefore_) + " de " +
                       Megabytes(totalBytes) + "  economia " + Percent(bytesBefore_, bytesAfter_) + "  " +
                       ClockText(std::chrono::duration_cast<std::chrono::seconds>(elapsed));
    // Time left from the bytes still to read, at the pace so far: only once the pace is known,
    // after two seconds and a tenth of the bytes, so that a short run never shows a guess.
    const double seconds = std::chrono::duration<double>(elapsed).count();
    // The last two conditions together also rule out a division by zero: the total is above zero,
    // so a tenth of it cannot be met by zero bytes.
    if (seconds >= 2.0 && bytesBefore_ * 10 >= totalBytes && totalBytes > bytesBefore_) {
        // After 4 s with 25 MB of 100 MB done, 4 * 75 / 25 gives 12 s left.
        const double left = seconds * double(totalBytes - bytesBefore_) / double(bytesBefore_);
        text += "  faltam " + ClockText(std::chrono::seconds(static_cast<long long>(left + 0.5)));
    }
    return text;
}

namespace {

// Groups of the summary's parts, each group starting a line; a group that does not fit
// 80 columns goes on over more lines, indented.
std::string WrapGroups(const std::vector<std::vector<std::string>>& groups)
{
    constexpr std::size_t Columns = 80;
    auto width = [](const std::string& text) {
        // Counts characters rather than bytes, so accented letters do not wrap a line early.
        return std::size_t(std::count_if(text.begin(), text.end(), [](char c) { return (c & 0xC0) != 0x80; }));
    };
    std::string text;
    for (const std::vector<std::string>& group : groups) {
        std::string line;
        for (std::size_t k = 0; k < group.size(); ++k) {
            // The comma belongs to the part before it, so it is measured with that part and never
            // starts a line.
            const std::string part = group[k] + (k + 1 < group.size() ? "," : "");
            // The 1 is the joining space: a line of 70 takes a part of 9 (80) but not one of 10
            // (81). A part is never split, so one that is too long by itself overruns the width.
            if (!line.empty() && width(line) + 1 + width(part) > Columns) {
                text += line + "\n";
                line = "  ";
            } else if (!line.empty()) {
                line += ' ';
            }
            line += part;
        }
        if (!line.empty())
            text += line + "\n";
    }
    return text;
}

}  // namespace

std::string Report::summaryText() const
{
    const bool all = verbosity_ == Verbosity::Verbose;
    // A count and its words, in the singular for one.
    auto counted = [](std::size_t n, std::string_view one, std::string_view many) {
        std::string text = Number(n);
        text += ' ';
        text += n == 1 ? one : many;
        return text;
    };
    std::vector<std::vector<std::string>> groups;
    // What the pages came to; a count of zero is left out unless -v asks for everything.
    std::vector<std::string> pages{counted(done_, "página vista", "páginas vistas")};
    const std::size_t rewritten = count(PageStatus::Rewritten);
    if (rewritten > 0 || all)
        pages.push_back(counted(rewritten, "compactada", "compactadas"));
    // Everything not rewritten counts here, failed pages included: 10 seen and 7 rewritten leave
    // 3.
    if (done_ - rewritten > 0 || all)
        pages.push_back(counted(done_ - rewritten, "como estava", "como estavam"));
    groups.push_back(pages);

    std::vector<std::string> why;
    auto reason = [&](PageStatus status, std::string_view one, std::string_view many) {
        if (count(status) > 0 || all)
            why.push_back(counted(count(status), one, many));
    };
    reason(PageStatus::NotShorter, "não ficaria menor", "não ficariam menores");
    reason(PageStatus::TooLarge, "com mais de 64000 bytes", "com mais de 64000 bytes");
    reason(PageStatus::NotAPage, "não é página", "não são páginas");
    reason(PageStatus::LinkSkipped, "ligação não seguida", "ligações não seguidas");
    reason(PageStatus::NotVerified, "não verificada", "não verificadas");
    reason(PageStatus::Failed, "com erro", "com erro");
    if (!why.empty()) {
        // Must run before the reasons are added, while the last group is still the page counts.
        // The result reads "3 páginas vistas, 2 compactadas, 1 como estava:" with the reasons on
        // the next line, indented like a wrapped one.
        groups.back().back() += ':';
        why.front().insert(0, "  ");
        groups.push_back(why);
    }
    if (refused_ > 0)
        groups.push_back({counted(refused_, "arquivo recusado por não ser página",
                                  "arquivos recusados por não serem páginas")});

    // Saving and duration form a single part, so no line break can fall between them.
    groups.push_back({Number(bytesBefore_) + " bytes antes", Number(bytesAfter_) + " depois",
                      "economia de " + Percent(bytesBefore_, bytesAfter_) + "; " + Duration(Clock::now() - start_)});
    return WrapGroups(groups);
}

void Report::finish()
{
    erase();
    // Result lines written directly may still sit in the stdout buffer; flushing them here puts
    // them ahead of the summary, which goes to the other stream.
    std::fflush(stdout);
    if (verbosity_ != Verbosity::Quiet)
        Write(stderr, summaryText());
}

}  // namespace veltrano::cli
