/*
 * Turns the stylesheet links of a page into the text of local sheets. Each href is resolved purely
 * as text against the page's directory, and one that leads outside the run's directory is dropped
 * before the disk is touched. A surviving path is opened beneath a directory descriptor and read
 * up to a size limit. A link that fails at any step is skipped without a report, so the result may
 * hold fewer sheets than the page links.
 */
#include "pipeline/stylesheets.h"

#include "engine/maximal.h"
#include "files/descriptors.h"

#include <QFile>
#include <QFileInfo>
#include <QList>

#include <fcntl.h>

namespace veltrano::pipeline {

namespace {

constexpr std::int64_t MaxStylesheetSize = 1 << 20;

}  // namespace

std::optional<QByteArray> StylesheetPath(const QByteArray& pageDirectory, std::string_view href)
{
    // The query and the fragment name no other file.
    href = href.substr(0, href.find_first_of("?#"));
    // Another site ("https:", "//cdn"), an absolute path, an escape or a
    // Windows path: nothing this run can read for sure.
    const std::size_t colon = href.find(':');
    // A missing slash counts as npos, the largest position, so "https:x" is refused while
    // "a/b:c.css" passes.
    if (href.empty() || href.front() == '/' || href.find_first_of("%\\") != std::string_view::npos
        || (colon != std::string_view::npos && colon < href.find('/')))
        return std::nullopt;
    QList<QByteArray> parts;
    for (const QByteArray& part : pageDirectory.split('/'))
        if (!part.isEmpty() && part != ".")
            parts.append(part);
    for (const QByteArray& part : QByteArray(href.data(), qsizetype(href.size())).split('/')) {
        if (part.isEmpty() || part == ".")
            continue;
        // From "blog/2020", "../css/a.css" becomes "blog/css/a.css"; a third ".." in a row would
        // find the list empty.
        if (part == "..") {
            if (parts.isEmpty())
                return std::nullopt;  // above the run's directory
            parts.removeLast();
            continue;
        }
        parts.append(part);
    }
    if (parts.isEmpty())
        return std::nullopt;
    return parts.join('/');
}

std::vector<std::string> ReadLinkedStylesheets(int root, const QByteArray& pageDirectory, std::string_view page)
{
    std::vector<std::string> sheets;
    for (const std::string& href : LinkedStylesheetHrefs(page)) {
        const std::optional<QByteArray> path = StylesheetPath(pageDirectory, href);
        if (!path)
            continue;
        // Without a slash this is -1: the directory part is empty and mid(0) below takes the whole
        // name.
        const qsizetype slash = path->lastIndexOf('/');
        int error = 0;
        const files::FileHandle directory =
            files::OpenDirectoryBeneath(root, slash < 0 ? QByteArray() : path->left(slash), &error);
        if (!directory.valid())
            continue;
        const files::OpenedFile opened = files::OpenRegularFileAt(directory.get(), path->mid(slash + 1).constData());
        if (!opened.ok() || opened.info.st_size > MaxStylesheetSize)
            continue;
        // The limit is passed again because the file may grow after its size was taken.
        files::ReadResult read = files::ReadAtMost(opened.fd.get(), opened.info.st_size, MaxStylesheetSize);
        if (read.ok())
            sheets.push_back(std::move(read.bytes));
    }
    return sheets;
}

std::vector<std::string> ReadLinkedStylesheets(const QString& pageFile, std::string_view page)
{
    const QByteArray directory = QFile::encodeName(QFileInfo(pageFile).absolutePath());
    // The file's own directory is the root here, so "../a.css" is refused, though a run over the
    // parent directory would accept it.
    const files::FileHandle root(::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!root.valid())
        return {};
    return ReadLinkedStylesheets(root.get(), QByteArray(), page);
}

}  // namespace veltrano::pipeline
