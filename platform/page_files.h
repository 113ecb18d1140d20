// What the page commands, the directory run and the command-line tool ask of the
// file system. Every failure comes back as a value the caller can report.
#pragma once

#include <QString>
#include <QStringList>

#include <QByteArray>

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/stat.h>

namespace veltrano::platform {

// The largest page file that is opened or compacted (64000, not 65536).
inline constexpr std::int64_t MaxPageFileSize = 64000;

enum class FileError {
    None,
    NotFound,      // no such file or directory
    NotAFile,      // a directory or another non-regular entry where a file was expected
    TooLarge,      // larger than the limit the caller gave
    ReadFailed,    // it exists but could not be opened or read
    NotWritable,   // the user may not write the file (read-only, immutable, directory not writable)
    WriteFailed,   // writing, flushing or replacing failed (disk full, vanished directory, ...)
    NotKept,       // the new file could not keep the old one's owner, mode, attributes or links
};

struct FileResult {
    FileError error = FileError::None;
    QString detail;  // a short explanation for messages on standard error, in Portuguese
    int osError = 0; // the errno behind it, when there was one
    bool ok() const { return error == FileError::None; }
};

struct SizeResult : FileResult {
    std::int64_t size = 0;
};

struct ReadResult : FileResult {
    std::string bytes;
};

// The size in bytes of a regular file (a symbolic link counts as the file it points to).
SizeResult PageFileSize(const QString& path);

// Reads the whole file as bytes; refuses it with TooLarge when it holds more than
// maxBytes, without reading more than maxBytes + 1 of it.
ReadResult ReadPageFile(const QString& path, std::int64_t maxBytes = MaxPageFileSize);

// Replaces the file's content with `bytes` so that a failure never destroys what
// it held: a temporary file in the same directory, flushed to disk and renamed
// over the original. The original's permission bits are kept; a symbolic link is
// kept and the file it points to is replaced. A file the user may not write is
// refused with NotWritable before anything is written. A missing file is created.
FileResult ReplacePageFile(const QString& path, std::string_view bytes);

// A name is a page's when it is not hidden and its last extension is "ht" followed
// by letters or digits, in any case: "a.htm", "b.HTML", "c.ht", "d.htx"; not
// "a.html.gz", "a.html.bak", nor an editor's backup "a.htm~".
bool IsPageName(std::string_view name);

// The cause of a failed system call, in Portuguese ("disco cheio", "sistema de
// arquivos somente leitura", "permissão negada", ...).
QString DescribeError(int error);
// A failure of `error` while writing, with its cause; `what` says what was being done.
FileResult WriteFailure(int error, const QString& what = {});

// A file descriptor that closes itself.
class FileHandle {
public:
    FileHandle() = default;
    explicit FileHandle(int fd) : fd_(fd) {}
    FileHandle(FileHandle&& other) noexcept : fd_(other.release()) {}
    FileHandle& operator=(FileHandle&& other) noexcept;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle() { reset(); }
    int get() const { return fd_; }
    bool valid() const { return fd_ >= 0; }
    int release();
    void reset(int fd = -1);

private:
    int fd_ = -1;
};

// A directory below `base` (a relative path of names, no ".." and no links), or
// `base` itself for an empty path: every step is opened without following a
// link, so the result never lies outside `base`.
FileHandle OpenDirectoryBeneath(int base, const QByteArray& relativePath, int* error);

// A regular file opened for reading by its name in a directory, never through a
// link: `info` receives what fstat says of it.
struct OpenedFile : FileResult {
    FileHandle fd;
    struct stat info {};
};
OpenedFile OpenRegularFileAt(int directory, const char* name);

// The whole content of an open file, refused with TooLarge past maxBytes.
ReadResult ReadOpenedFile(int fd, std::int64_t expectedSize, std::int64_t maxBytes);

// The temporary file that will replace a page, in the page's own directory. Its
// name is hidden, matches no page pattern, and carries a check that lets a later
// run prove it ours (see RemoveOurLeftovers). It is removed unless it was renamed.
class TemporaryFile {
public:
    TemporaryFile() = default;
    TemporaryFile(TemporaryFile&& other) noexcept;
    TemporaryFile& operator=(TemporaryFile&& other) noexcept;
    ~TemporaryFile() { Discard(); }

    // A new empty file in `directory` (which the caller keeps open), created with `mode`.
    static FileResult Create(int directory, TemporaryFile* out, mode_t mode = 0600);

    // Writes all of `bytes`; with `startWriteback` the kernel starts writing them at once.
    FileResult Write(std::string_view bytes, bool startWriteback);
    // Copies the rest of an open file into it.
    FileResult CopyFrom(int fd, bool startWriteback);
    // Gives it the owner, group, extended attributes (ACLs among them) and exact mode of
    // `original`; NotKept, naming what, when one of them cannot be carried over.
    FileResult KeepAttributesOf(int originalFd, const struct stat& original);
    // The permission bits only (a copy into another directory).
    FileResult SetMode(mode_t mode);
    FileResult DataSync();
    // Closes the descriptor; the file stays until Discard or RenameOver.
    void Close() { fd_.reset(); }
    // Puts it in the place of `name` in its directory: from then on it is no longer ours to remove.
    FileResult RenameOver(const char* name);
    void Discard();

    int fd() const { return fd_.get(); }
    const QByteArray& name() const { return name_; }

private:
    int directory_ = -1;
    FileHandle fd_;
    QByteArray name_;
};

// Whether a name is one that TemporaryFile gives, with a valid check.
bool IsOurTemporaryName(std::string_view name);
// Removes the temporary files that an interrupted run left in a directory: only
// regular files with one link whose name has our form and a valid check, and whose
// process is gone. Returns how many were removed.
int RemoveOurLeftovers(int directory);

// Flushes every file system that holds `fd` (all dirty data on it) to the disk.
FileResult SyncFileSystem(int fd);
// Makes the renames in a directory durable.
FileResult SyncDirectory(int fd);

}  // namespace veltrano::platform
