// Every page of a directory tree through the maximum form's decision and
// through the joined form with quote removal, verified as the program does,
// each result written under its own directory for bench/maximal_peers.sh to
// weigh. A page that falls back is named on standard error with the cause;
// the last lines give the counts and the time.
//
//   veltrano-maximal-pages IN_DIR MAX_DIR JOINED_DIR
#include "engine/compaction.h"
#include "engine/maximal.h"
#include "verify/maximal_decision.h"
#include "verify/verify.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Read(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return std::move(bytes).str();
}

void Write(const fs::path& path, const std::string& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
}

// The text of the stylesheets the page links that are files inside `root`.
std::vector<std::string> LocalStylesheets(const std::string& page, const fs::path& pagePath, const fs::path& root)
{
    std::vector<std::string> sheets;
    const fs::path base = fs::weakly_canonical(root);
    for (std::string href : veltrano::LinkedStylesheetHrefs(page)) {
        if (href.find("://") != std::string::npos || href.starts_with("//") || href.starts_with("data:"))
            continue;
        href = href.substr(0, href.find_first_of("?#"));
        std::error_code error;
        const fs::path sheet = fs::weakly_canonical(pagePath.parent_path() / href, error);
        if (error || !fs::is_regular_file(sheet, error))
            continue;
        const std::string s = sheet.string(), b = base.string() + "/";
        if (s.compare(0, b.size(), b) == 0)
            sheets.push_back(Read(sheet));
    }
    return sheets;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "uso: %s ENTRADA SAÍDA_MÁXIMA SAÍDA_UNIDA\n", argv[0]);
        return 2;
    }
    const fs::path in = argv[1], maxOut = argv[2], joinedOut = argv[3];
    std::vector<fs::path> paths;
    for (const auto& entry : fs::recursive_directory_iterator(in))
        if (entry.is_regular_file() && entry.path().extension().string().starts_with(".ht"))
            paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());

    long counts[3] = {};
    long joinedKept = 0, withNul = 0;
    double seconds = 0;
    for (const fs::path& path : paths) {
        const std::string page = Read(path);
        const fs::path relative = fs::relative(path, in);
        if (page.find('\0') != std::string::npos) {
            // As in a directory run: a file with a NUL byte (UTF-16, say) stays as it is.
            ++withNul;
            Write(maxOut / relative, page);
            Write(joinedOut / relative, page);
            continue;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::vector<std::string> sheets = LocalStylesheets(page, path, in);
        const std::vector<std::string_view> views(sheets.begin(), sheets.end());
        const veltrano::MaximalDecision decision = veltrano::DecideMaximal(page, views);
        seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ++counts[int(decision.form)];
        if (decision.form != veltrano::MaximalForm::Maximal)
            std::fprintf(stderr, "%s: %s\n", relative.c_str(), veltrano::DescribeMaximalDecision(decision).c_str());
        Write(maxOut / relative, decision.form == veltrano::MaximalForm::Original ? page : decision.page);

        const std::string joined = veltrano::CompactPage(page, {.keepLineBreaks = false, .removeQuotes = true});
        const bool kept = joined.size() >= page.size() || veltrano::FindFirstDifference(page, joined);
        joinedKept += kept;
        Write(joinedOut / relative, kept ? page : joined);
    }
    std::printf("pages %zu: maximum %ld, fell back to joined %ld, kept as they were %ld, with a NUL byte %ld; "
                "joined form kept %ld\n",
                paths.size(), counts[0], counts[1], counts[2], withNul, joinedKept);
    std::printf("decision of the maximum form, verification included: %.0f pages/s\n",
                seconds > 0 ? double(paths.size()) / seconds : 0.0);
    return 0;
}
