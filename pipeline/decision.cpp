#include "pipeline/decision.h"

#include "verify/maximal_decision.h"
#include "verify/verify.h"

#include <cstring>
#include <exception>
#include <vector>

namespace veltrano::pipeline {

namespace {

// Why a page is no text to compact, if it is not.
QString WhyBinary(std::string_view page)
{
    if (page.size() >= 2 && std::uint8_t(page[0]) == 0x1f && std::uint8_t(page[1]) == 0x8b)
        return QStringLiteral("é um arquivo gzip");
    if (std::memchr(page.data(), 0, page.size()))
        return QStringLiteral("contém um byte nulo");
    return {};
}

// The forms a page may take, tried in turn: the first whose bytes are strictly
// shorter and, with verify, the same page, is written. A stronger form goes in
// front of the chosen one, and the page as it was is always the last resort.
std::vector<CompactionOptions> FormsToTry(const PageSettings& settings)
{
    return {settings.options};
}

}  // namespace

std::string_view LineEndAfter(std::string_view page) { return PageLineEnd(page); }

PageDecision DecidePage(std::string_view page, const PageSettings& settings, std::span<const std::string_view> stylesheets)
{
    PageDecision decision;
    if (settings.sizeLimit && std::int64_t(page.size()) > MaxPageSize) {
        decision.status = PageStatus::TooLarge;
        decision.detail = QStringLiteral("arquivo maior que %1 bytes").arg(MaxPageSize);
        return decision;
    }
    if (settings.refuseBinary) {
        if (QString why = WhyBinary(page); !why.isEmpty()) {
            decision.status = PageStatus::NotAPage;
            decision.detail = why;
            return decision;
        }
    }
    const std::string_view lineEnd = settings.appendLineEnd ? LineEndAfter(page) : std::string_view();
    if (settings.options.maximal) {
        // Every page in this form is proven, and falls back to the joined form
        // without quotes, proven in turn, then to the page as it was.
        MaximalDecision maximal;
        try {
            maximal = DecideMaximal(page, stylesheets, lineEnd);
        } catch (const std::exception&) {
            decision.status = PageStatus::Failed;
            decision.detail = QStringLiteral("a compactação falhou");
            return decision;
        }
        if (maximal.form == MaximalForm::Original) {
            decision.status = maximal.shorter ? PageStatus::NotVerified : PageStatus::NotShorter;
            if (maximal.shorter)
                decision.detail = QString::fromStdString(maximal.reason);
            return decision;
        }
        decision.status = PageStatus::Rewritten;
        decision.lengthAfter = maximal.page.size() - lineEnd.size();
        // Written in the joined form: why the maximum form was not.
        if (maximal.form == MaximalForm::Joined)
            decision.detail = QString::fromStdString(maximal.reason);
        decision.bytes = std::move(maximal.page);
        return decision;
    }
    for (const CompactionOptions& form : FormsToTry(settings)) {
        std::string bytes;
        try {
            bytes = CompactPage(page, form);
            decision.lengthAfter = bytes.size();
            bytes += lineEnd;
        } catch (const std::exception&) {
            decision.status = PageStatus::Failed;
            decision.detail = QStringLiteral("a compactação falhou");
            return decision;
        }
        // Only what would be written counts, line end included.
        if (bytes.size() >= page.size()) {
            decision.status = PageStatus::NotShorter;
            decision.detail.clear();
            continue;
        }
        if (settings.verify) {
            if (std::optional<std::string> difference = FindFirstDifference(page, bytes)) {
                decision.status = PageStatus::NotVerified;
                decision.detail = QString::fromStdString(*difference);
                continue;
            }
        }
        decision.status = PageStatus::Rewritten;
        decision.detail.clear();
        decision.bytes = std::move(bytes);
        return decision;
    }
    return decision;
}

}  // namespace veltrano::pipeline
