// The editor's page file: what Abrir and Salvar ask of the file system. Every
// failure comes back as a value the caller can report.
#pragma once

#include "files/file_errors.h"

#include <QString>

#include <cstdint>
#include <string_view>

namespace veltrano::files {

// The largest page file that is opened or compacted (64000, not 65536).
inline constexpr std::int64_t MaxPageFileSize = 64000;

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


}  // namespace veltrano::files
