// What the page commands, the directory run and the command-line tool ask of the
// file system. Every failure comes back as a value the caller can report.
#pragma once

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
#include <string_view>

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
};

struct FileResult {
    FileError error = FileError::None;
    QString detail;  // a short explanation for messages on standard error, in Portuguese
    bool ok() const { return error == FileError::None; }
};

struct SizeResult : FileResult {
    std::int64_t size = 0;
};

struct ReadResult : FileResult {
    std::string bytes;
};

struct ListResult : FileResult {
    QStringList names;  // names without directory, sorted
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

// The page files of a directory as the directory run sees them: ordinary files
// whose names match "*.ht*" without regard to case, hidden files (names starting
// with ".") left out, read-only ones listed, sorted by name.
ListResult ListPageFiles(const QString& directory);

// A name matches "*.ht*": it holds ".ht" in any case, with anything before and after.
bool MatchesPagePattern(const QString& name);

}  // namespace veltrano::platform
