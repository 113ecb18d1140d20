// The pages of a directory run: which names are pages, in which order they come,
// and which symbolic links are followed.
#pragma once

#include "files/file_errors.h"
#include "pipeline/page_result.h"

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace veltrano::pipeline {

// A name is a page's when it is not hidden and its last extension is "ht" followed
// by letters or digits, in any case: "a.htm", "b.HTML", "c.ht", "d.htx"; not
// "a.html.gz", "a.html.bak", nor an editor's backup "a.htm~".
bool IsPageName(std::string_view name);

// One entry of a listing.
struct ListedPage {
    QByteArray relativePath;     // the name as listed, relative to the root
    std::int64_t size = 0;       // bytes, as the listing saw them (of the link's target for a link)
    // The file that is read and replaced, relative to the root: the page itself, or
    // the target of a link that stays inside the root. Empty when `verdict` is set.
    QByteArray targetPath;
    std::optional<PageStatus> verdict;  // decided at listing: a link left alone, a non-regular file
    QString detail;                     // why, with `verdict`
};

struct Listing : files::FileResult {
    QByteArray root;                          // as given
    std::vector<ListedPage> pages;            // in the order results will come
    std::uint64_t totalBytes = 0;             // sum of the pages' sizes
    std::vector<QByteArray> subdirectories;   // without recursion: the subdirectories not entered
    std::vector<QByteArray> directories;      // every directory listed, relative ("" for the root)
};

// The pages of `root`: entries whose last extension begins with "ht" in any case
// ("a.htm", "b.HTML", "c.ht"; not "a.html.gz", "a.htm~"), hidden ones left out,
// symbolic links included (the run decides about them). A directory's pages come
// in case-insensitive order of name, before those of its subdirectories.
Listing ListPages(const QByteArray& root, bool recursive);

// Where a symbolic link named on the command line leads, when that is a page: its
// directory and name. Otherwise `verdict` says why it is left alone.
struct LinkTarget {
    QByteArray directory;
    QByteArray name;
    std::optional<PageStatus> verdict;
    QString detail;
};
LinkTarget FollowNamedLink(const QByteArray& path);

}  // namespace veltrano::pipeline
