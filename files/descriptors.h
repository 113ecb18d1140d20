// Descriptors that close themselves, and the walks down a directory that never
// follow a link out of it: what the directory run reads and replaces pages through.
#pragma once

#include "files/file_errors.h"

#include <QByteArray>
#include <QList>

#include <cstddef>
#include <cstdint>
#include <vector>

#include <sys/stat.h>

namespace veltrano::files {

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

// Makes room in this process's descriptor table for `count` more descriptors, within its
// limit. The table grows as descriptors are opened, and each time it grows while threads
// share it the kernel waits for an RCU grace period, a few milliseconds during which no
// thread can open a file: done once, before the threads start, the waits are gone
// (measured: 50 to 80 ms of a 480-page run on 12 threads).
void ReserveDescriptors(std::size_t count);

// One step down to a subdirectory, never through a link: every walk goes down this way.
FileHandle OpenSubdirectory(int directory, const QByteArray& name);

// A directory below `base` (a relative path of names, no ".." and no links), or
// `base` itself for an empty path: every step is opened without following a
// link, so the result never lies outside `base`.
FileHandle OpenDirectoryBeneath(int base, const QByteArray& relativePath, int* error);

// The same, creating the missing directories on the way (for an output tree);
// `changedParents` receives each directory that got a new entry, to be synced.
FileHandle MakeDirectoriesBeneath(int base, const QByteArray& relativePath, int* error,
                                  std::vector<FileHandle>* changedParents);

// A regular file opened for reading by its name in a directory, never through a
// link: `info` receives what fstat says of it.
struct OpenedFile : FileResult {
    FileHandle fd;
    struct stat info {};
};
OpenedFile OpenRegularFileAt(int directory, const char* name);

// Up to `maxBytes` of an open file, from where it stands to its end; `expectedSize`
// is only a hint. A caller that wants to know whether a file is larger than N asks for N + 1.
ReadResult ReadAtMost(int fd, std::int64_t expectedSize, std::int64_t maxBytes);

// What says that a name still refers to the file that was read: the same inode, and
// neither its content nor its metadata touched since.
struct FileIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    struct timespec modified {};
    struct timespec changed {};
    mode_t mode = 0;
    uid_t owner = 0;
    gid_t group = 0;
    static FileIdentity Of(const struct stat& info);
    bool operator==(const FileIdentity& other) const;
    // The same but for the status change time, which a rename of the file sets.
    bool SameButStatusChange(const FileIdentity& other) const;
};
// The identity of the entry `name` in `directory`, without following a link; false when it is gone.
bool IdentityAt(int directory, const char* name, FileIdentity* out);

// Flushes every file system that holds `fd` (all dirty data on it) to the disk.
FileResult SyncFileSystem(int fd);
// Makes the renames in a directory durable.
FileResult SyncDirectory(int fd);

}  // namespace veltrano::files
