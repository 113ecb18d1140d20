// How a file operation failed, as a value, and the Portuguese words for it.
#pragma once

#include <QString>

#include <cstdint>
#include <string>

#include <sys/stat.h>

namespace veltrano::files {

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

template <typename Result>
Result Failure(FileError error, const QString& detail)
{
    Result result;
    result.error = error;
    result.detail = detail;
    return result;
}

// The cause of a failed system call, in Portuguese ("disco cheio", "sistema de
// arquivos somente leitura", "permissão negada", ...).
QString DescribeError(int error);
// A failure of `error` while writing, with its cause; `what` says what was being done.
FileResult WriteFailure(int error, const QString& what = {});

// The refusals every replacement makes before it writes anything, written once.
// A rewrite gives the page a new inode, so its other names would keep the old page.
FileResult RefuseMultipleLinks(const struct stat& page);
// A rename needs no right on the page itself: a file its owner made read-only, or an
// immutable one, is refused here as a write would refuse it.
FileResult RefuseWriteProtected(int directory, const char* name);

}  // namespace veltrano::files
