/*
 * Walks a directory tree depth first and lists the entries with page names, then settles what
 * happens to the symbolic links among them. Links wait until the walk is over because a link is
 * refused when its target is already listed, and that page may come later than the link. The walk
 * leaves two things for that second pass: the identities of the regular pages and the positions of
 * the links. Sizes are summed last, since a followed link takes its target's size.
 */
#include "pipeline/listing.h"

#include "files/descriptors.h"

#include <algorithm>
#include <cstdlib>
#include <set>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace veltrano::pipeline {

namespace {

using files::FileError;

// A link named like a page that leads to notes.txt would get the text compacted.
const QString NotAPageTarget = QStringLiteral("leva a um arquivo que não é página");
using files::FileHandle;

std::string_view View(const QByteArray& bytes) { return {bytes.constData(), std::size_t(bytes.size())}; }

// The root's own relative path is empty, so its page stays "a.htm"; "/a.htm" would be an absolute
// path.
QByteArray Join(const QByteArray& directory, const QByteArray& name)
{
    if (directory.isEmpty())
        return name;
    return directory + '/' + name;
}

// Names in case-insensitive order, as the old file list showed them; names that
// differ only in case follow their bytes, so the order never depends on the directory.
struct SortKey {
    QString folded;
    QByteArray bytes;
    bool operator<(const SortKey& other) const
    {
        // "A.htm" and "a.htm" fold alike, so the bytes decide and 'A' (0x41) comes before 'a'
        // (0x61).
        const int byFolded = folded.compare(other.folded);
        return byFolded != 0 ? byFolded < 0 : bytes < other.bytes;
    }
};
SortKey KeyOf(const QByteArray& name) { return {QString::fromUtf8(name).toCaseFolded(), name}; }

struct Identity {
    dev_t device;
    ino_t inode;
    // Gives std::set its order; inode numbers are unique only within one device, so both fields
    // count.
    auto operator<=>(const Identity&) const = default;
};

class Lister {
public:
    Lister(const QByteArray& root, bool recursive, Listing* out) : recursive_(recursive), out_(out)
    {
        // An empty root would fail to open, and root_ + '/' would then point at the file system's
        // root.
        root_ = root.isEmpty() ? QByteArray(".") : root;
    }

    void Run()
    {
        int error = 0;
        FileHandle rootFd(::open(root_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (!rootFd.valid()) {
            // Saved at once, before later calls can overwrite errno.
            error = errno;
            out_->osError = error;
            if (error == ENOENT) {
                out_->error = FileError::NotFound;
                out_->detail = QStringLiteral("diretório não encontrado");
            } else if (error == ENOTDIR) {
                out_->error = FileError::NotAFile;
                out_->detail = QStringLiteral("não é um diretório");
            } else {
                out_->error = FileError::ReadFailed;
                out_->detail = QStringLiteral("não foi possível ler o diretório: ") + files::DescribeError(error);
            }
            return;
        }
        // False means that the root itself could not be listed; the error is already in out_.
        if (!Walk(rootFd.get(), QByteArray()))
            return;
        ResolveLinks();
        // The clamp keeps a negative size from wrapping to a huge unsigned number.
        for (const ListedPage& page : out_->pages)
            out_->totalBytes += std::uint64_t(std::max<std::int64_t>(page.size, 0));
    }

private:
    struct Entry {
        SortKey key;
        QByteArray name;
        unsigned char type;
    };

    // Returns false only when the root cannot be listed. A subdirectory's handle stays open while
    // its own subtree is walked, so open descriptors grow with depth.
    bool Walk(int directory, const QByteArray& relative)
    {
        out_->directories.push_back(relative);
        // fdopendir takes over the descriptor it is given and closedir closes it, so the stream
        // gets its own; `directory` is still needed below for fstatat and for opening
        // subdirectories.
        const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        DIR* stream = listed >= 0 ? ::fdopendir(listed) : nullptr;
        if (!stream) {
            const int error = errno;
            // When fdopendir fails, the descriptor is still ours to close.
            if (listed >= 0)
                ::close(listed);
            if (relative.isEmpty()) {
                out_->error = FileError::ReadFailed;
                out_->osError = error;
                out_->detail = QStringLiteral("não foi possível ler o diretório: ") + files::DescribeError(error);
                return false;
            }
            return true;  // a subdirectory that cannot be read holds no page we can reach
        }
        std::vector<Entry> files;
        std::vector<Entry> subdirectories;
        while (const dirent* entry = ::readdir(stream)) {
            const QByteArray name(entry->d_name);
            if (name.startsWith('.'))
                continue;  // hidden, and "." and ".."
            unsigned char type = entry->d_type;
            // Some file systems do not report a type in the entry. The link itself is examined,
            // not its target, as d_type would.
            if (type == DT_UNKNOWN) {
                struct stat info {};
                if (::fstatat(directory, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0)
                    continue;
                type = S_ISDIR(info.st_mode) ? DT_DIR : S_ISLNK(info.st_mode) ? DT_LNK : S_ISREG(info.st_mode) ? DT_REG : DT_FIFO;
            }
            // A link to a directory is not DT_DIR, so it is not descended into and cannot make the
            // walk loop.
            if (type == DT_DIR)
                subdirectories.push_back({KeyOf(name), name, type});
            else if (IsPageName(View(name)))
                files.push_back({KeyOf(name), name, type});
        }
        ::closedir(stream);
        std::sort(files.begin(), files.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });
        std::sort(subdirectories.begin(), subdirectories.end(), [](const Entry& a, const Entry& b) { return a.key < b.key; });

        for (const Entry& file : files) {
            ListedPage page;
            page.relativePath = Join(relative, file.name);
            struct stat info {};
            const bool known = ::fstatat(directory, file.name.constData(), &info, AT_SYMLINK_NOFOLLOW) == 0;
            if (known && S_ISREG(info.st_mode)) {
                page.size = info.st_size;
                page.targetPath = page.relativePath;
                regular_.insert({info.st_dev, info.st_ino});
            } else if (known && S_ISLNK(info.st_mode)) {
                // A position, not a pointer: the vector may move its elements as it grows. The
                // page is pushed below, so the current size is its index.
                links_.push_back(out_->pages.size());
            } else if (known) {
                page.verdict = PageStatus::NotAPage;
                page.detail = QStringLiteral("não é um arquivo comum");
            } else {
                page.targetPath = page.relativePath;  // gone already: the run says so
            }
            out_->pages.push_back(std::move(page));
        }
        for (const Entry& sub : subdirectories) {
            const QByteArray path = Join(relative, sub.name);
            if (!recursive_) {
                out_->subdirectories.push_back(path);
                continue;
            }
            // A subdirectory that does not open is passed over, and its siblings are still walked.
            FileHandle fd = files::OpenSubdirectory(directory, sub.name);
            if (fd.valid() && !Walk(fd.get(), path))
                return false;
        }
        return true;
    }

    // A link is followed only to a regular file inside the root that no other entry
    // of this run already stands for.
    void ResolveLinks()
    {
        if (links_.empty())
            return;
        // Targets come back from realpath absolute and free of links, so the root must be resolved
        // too before the two can be compared.
        char* canonical = ::realpath(root_.constData(), nullptr);
        const QByteArray canonicalRoot = canonical ? QByteArray(canonical) : QByteArray();
        std::free(canonical);
        // Starts with the regular pages and gains each accepted target, so of two links to one
        // file the first in listing order wins.
        std::set<Identity> taken = regular_;
        for (const std::size_t index : links_) {
            ListedPage& page = out_->pages[index];
            // Set in advance, so that each early exit below leaves the link skipped; only passing
            // all the tests clears it.
            page.verdict = PageStatus::LinkSkipped;
            const QByteArray full = root_ + '/' + page.relativePath;
            char* resolved = ::realpath(full.constData(), nullptr);
            if (!resolved || canonicalRoot.isEmpty()) {
                page.detail = QStringLiteral("link quebrado");
                std::free(resolved);
                continue;
            }
            const QByteArray target(resolved);
            std::free(resolved);
            // With the slash, root "/srv/site" does not match "/srv/site2/a.htm". Root "/" already
            // ends with one.
            const QByteArray prefix = canonicalRoot.endsWith('/') ? canonicalRoot : canonicalRoot + '/';
            if (!target.startsWith(prefix)) {
                page.detail = QStringLiteral("link que sai do diretório");
                continue;
            }
            struct stat info {};
            if (::stat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
                page.detail = QStringLiteral("link que não leva a um arquivo comum");
                continue;
            }
            if (!IsPageName(View(target.mid(target.lastIndexOf('/') + 1)))) {
                page.detail = NotAPageTarget;
                continue;
            }
            // Comes last because it claims the file: a target refused earlier must not count as
            // taken.
            if (!taken.insert({info.st_dev, info.st_ino}).second) {
                page.detail = QStringLiteral("link para uma página já tratada nesta execução");
                continue;
            }
            page.verdict.reset();
            // With prefix "/srv/site/" (10 bytes), "/srv/site/docs/a.htm" becomes "docs/a.htm".
            page.targetPath = target.mid(prefix.size());
            page.size = info.st_size;
        }
    }

    QByteArray root_;
    bool recursive_;
    Listing* out_;
    // Device and inode of the regular pages listed; hard links to one file share an entry here,
    // yet each stays listed.
    std::set<Identity> regular_;
    std::vector<std::size_t> links_;
};

}  // namespace

bool IsPageName(std::string_view name)
{
    if (name.empty() || name.front() == '.')
        return false;
    // The last dot counts: "a.html.gz" yields "gz" and is refused.
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos)
        return false;
    const std::string_view extension = name.substr(dot + 1);
    // Setting bit 0x20 turns 'H' (0x48) into 'h' (0x68). The length test comes first, so that
    // "a.h" is not read past its end.
    if (extension.size() < 2 || (extension[0] | 0x20) != 'h' || (extension[1] | 0x20) != 't')
        return false;
    return std::all_of(extension.begin(), extension.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    });
}

Listing ListPages(const QByteArray& root, bool recursive)
{
    Listing listing;
    listing.root = root;
    Lister(root, recursive, &listing).Run();
    return listing;
}

// Unlike links met in a listing, this one may lead to any directory. Directory and name are filled
// in even when the name is refused; they stay empty only when the path does not resolve.
LinkTarget FollowNamedLink(const QByteArray& path)
{
    LinkTarget target;
    char* resolved = ::realpath(path.constData(), nullptr);
    if (!resolved) {
        target.verdict = PageStatus::LinkSkipped;
        target.detail = QStringLiteral("link quebrado");
        return target;
    }
    const QByteArray full(resolved);
    std::free(resolved);
    const qsizetype slash = full.lastIndexOf('/');
    // For "/a.htm" the slash is at 0 and the part before it is empty, so the directory is given as
    // "/".
    target.directory = slash <= 0 ? QByteArray("/") : full.left(slash);
    target.name = full.mid(slash + 1);
    if (!IsPageName(View(target.name))) {
        target.verdict = PageStatus::LinkSkipped;
        target.detail = NotAPageTarget;
    }
    return target;
}

}  // namespace veltrano::pipeline
