/*
 * Owns raw descriptors and builds the directory walks, file opening, reading, identity checks and
 * syncing on top of them with plain Linux calls. A walk holds one open directory at a time: the
 * next step is opened relative to it, and move assignment then closes the one left behind. Files
 * and identities are looked up by name in such an open directory, not by a full path. Failures
 * come back as a FileResult, an errno in `*error`, an invalid handle or false, depending on the
 * function.
 */
#include "files/descriptors.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace veltrano::files {

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept
{
    if (this != &other)
        reset(other.release());
    return *this;
}

// Gives the descriptor up without closing it; with fd_ at -1 the destructor leaves it alone, and
// the caller has to close it.
int FileHandle::release()
{
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

// Closes the held descriptor before taking the new one, so `fd` must not be the number already
// held: it would be closed and then kept.
void FileHandle::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

void ReserveDescriptors(std::size_t count)
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return;
    // The lowest free descriptor: the table already holds every one below it.
    const FileHandle probe(::open("/", O_PATH | O_CLOEXEC));
    if (!probe.valid())
        return;
    const rlim_t ceiling = limit.rlim_cur == RLIM_INFINITY ? rlim_t(INT_MAX) : limit.rlim_cur;
    // The highest usable descriptor is the limit minus one: with probe 5 and a limit of 1024, a
    // count of 100 gives 105 and a count of 5000 gives 1023.
    const rlim_t wanted = std::min<rlim_t>(rlim_t(probe.get()) + count, std::min<rlim_t>(ceiling, INT_MAX) - 1);
    if (wanted <= rlim_t(probe.get()))
        return;
    // Opening the highest one grows the table at once; closing it keeps the room.
    FileHandle(::fcntl(probe.get(), F_DUPFD_CLOEXEC, int(wanted))).reset();
}

// O_NOFOLLOW checks only the last component, so `name` must be one step without a slash; errno is
// left for the caller.
FileHandle OpenSubdirectory(int directory, const QByteArray& name)
{
    return FileHandle(::openat(directory, name.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
}

FileHandle OpenDirectoryBeneath(int base, const QByteArray& relativePath, int* error)
{
    FileHandle current(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!current.valid()) {
        *error = errno;
        return {};
    }
    // A path "a//b/./c" walks a, b, c, and a leading slash only yields an empty step, so an
    // absolute path is still taken from `base`.
    for (const QByteArray& step : relativePath.split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..") {
            *error = EXDEV;
            return {};
        }
        FileHandle next = OpenSubdirectory(current.get(), step);
        if (!next.valid()) {
            *error = errno;
            return {};
        }
        current = std::move(next);
    }
    return current;
}

FileHandle MakeDirectoriesBeneath(int base, const QByteArray& relativePath, int* error,
                                  std::vector<FileHandle>* changedParents)
{
    FileHandle current(::openat(base, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    for (const QByteArray& step : relativePath.split('/')) {
        if (step.isEmpty() || step == ".")
            continue;
        if (step == "..") {
            *error = EXDEV;
            return {};
        }
        FileHandle next = OpenSubdirectory(current.get(), step);
        if (!next.valid() && errno == ENOENT) {
            if (::mkdirat(current.get(), step.constData(), 0777) == 0) {
                // A duplicate, because `current` closes its own descriptor when the walk moves on.
                changedParents->emplace_back(::dup(current.get()));
            } else if (errno != EEXIST) {
                *error = errno;
                return {};
            }
            // EEXIST also comes here: someone else made the entry in between, and opening it
            // checks that it is a directory and no link.
            next = OpenSubdirectory(current.get(), step);
        }
        if (!next.valid()) {
            *error = errno;
            return {};
        }
        current = std::move(next);
    }
    return current;
}

OpenedFile OpenRegularFileAt(int directory, const char* name)
{
    OpenedFile opened;
    // O_NONBLOCK: a FIFO that took a page's name must not hang the run.
    opened.fd.reset(::openat(directory, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (!opened.fd.valid()) {
        const int error = errno;
        opened.osError = error;
        if (error == ENOENT) {
            opened.error = FileError::NotFound;
            opened.detail = QStringLiteral("arquivo não encontrado");
        } else if (error == ELOOP) {
            opened.error = FileError::NotAFile;
            opened.detail = QStringLiteral("é um link simbólico");
        } else {
            opened.error = FileError::ReadFailed;
            opened.detail = QStringLiteral("não foi possível abrir o arquivo: ") + DescribeError(error);
        }
        return opened;
    }
    if (::fstat(opened.fd.get(), &opened.info) != 0) {
        opened.osError = errno;
        opened.error = FileError::ReadFailed;
        opened.detail = DescribeError(errno);
        opened.fd.reset();
        return opened;
    }
    // A directory or a FIFO opens without error too, so the type is checked on the descriptor
    // itself; osError stays 0 here because no call failed.
    if (!S_ISREG(opened.info.st_mode)) {
        opened.error = FileError::NotAFile;
        opened.detail = QStringLiteral("não é um arquivo comum");
        opened.fd.reset();
    }
    return opened;
}


ReadResult ReadAtMost(int fd, std::int64_t expectedSize, std::int64_t maxBytes)
{
    ReadResult result;
    // One byte beyond the expected size leaves room for the read that returns 0: a file of 10000
    // bytes gets a buffer of 10001 and ends without growing it, if maxBytes allows.
    result.bytes.resize(std::size_t(std::min<std::int64_t>(std::max<std::int64_t>(expectedSize + 1, 4096), maxBytes)));
    std::int64_t filled = 0;
    while (filled < maxBytes) {
        if (filled == std::int64_t(result.bytes.size()))
            result.bytes.resize(std::size_t(std::min<std::int64_t>(filled * 2, maxBytes)));
        const ssize_t got = ::read(fd, result.bytes.data() + filled, std::size_t(std::int64_t(result.bytes.size()) - filled));
        if (got < 0) {
            if (errno == EINTR)
                continue;
            ReadResult failed = Failure<ReadResult>(FileError::ReadFailed,
                                                    QStringLiteral("erro de leitura: ") + DescribeError(errno));
            failed.osError = errno;
            return failed;
        }
        if (got == 0)
            break;
        filled += got;
    }
    result.bytes.resize(std::size_t(filled));
    return result;
}

FileIdentity FileIdentity::Of(const struct stat& info)
{
    return {info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim, info.st_mode, info.st_uid, info.st_gid};
}

bool FileIdentity::SameButStatusChange(const FileIdentity& other) const
{
    return device == other.device && inode == other.inode && size == other.size
        && modified.tv_sec == other.modified.tv_sec && modified.tv_nsec == other.modified.tv_nsec
        && mode == other.mode && owner == other.owner && group == other.group;
}

// The status change time also betrays a write whose modification time was set back afterwards.
bool FileIdentity::operator==(const FileIdentity& other) const
{
    return SameButStatusChange(other) && changed.tv_sec == other.changed.tv_sec && changed.tv_nsec == other.changed.tv_nsec;
}

bool IdentityAt(int directory, const char* name, FileIdentity* out)
{
    struct stat info {};
    if (::fstatat(directory, name, &info, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    *out = FileIdentity::Of(info);
    return true;
}

FileResult SyncFileSystem(int fd)
{
    if (::syncfs(fd) != 0)
        return WriteFailure(errno, QStringLiteral("erro ao gravar no disco"));
    return {};
}

FileResult SyncDirectory(int fd)
{
    // EINVAL means the file system cannot sync a directory, which counts as success.
    if (::fsync(fd) != 0 && errno != EINVAL)
        return WriteFailure(errno, QStringLiteral("erro ao gravar o diretório no disco"));
    return {};
}


}  // namespace veltrano::files
