// What became of one page of a directory run, as the scheduler delivers it.
#pragma once

#include "files/file_errors.h"

#include <QByteArray>
#include <QMetaType>
#include <QString>

#include <cstddef>

namespace veltrano::pipeline {

// Why a page ended as it did.
enum class PageStatus {
    Rewritten,    // replaced by its compacted form (with an output directory: written there compacted)
    NotShorter,   // the compacted form, line end included, is not shorter than the file
    TooLarge,     // more than 64000 bytes, with the size limit on
    NotAPage,     // holds a NUL byte, starts with the gzip signature, or is no regular file
    LinkSkipped,  // a symbolic link that leaves the directory, leads to no page, or to a page done already
    NotVerified,  // the verify check refused the compacted form
    Failed,       // reading or writing failed, the page changed meanwhile, or what surrounds it could not be kept
};
inline constexpr int PageStatusCount = 7;

struct PageResult {
    std::size_t index = 0;          // position in the listing; results arrive in this order
    QByteArray relativePath;        // the name relative to the run's root, raw bytes ("docs/a.htm")
    PageStatus status = PageStatus::Failed;
    std::size_t lengthBefore = 0;   // bytes of the file as read (its size when it was not read)
    std::size_t lengthAfter = 0;    // compacted length without the final line end, when compacted
    std::size_t lengthWritten = 0;  // what was written, line end included, when written
    bool copied = false;            // with an output directory: the page was written there as it was
    bool writeAttempted = false;    // the page was to be written: a failure is a failed write (the window asks)
    files::FileError error = files::FileError::None;
    QString detail;                 // why, in Portuguese: "disco cheio", "mais de um vínculo", ...

    // True only when the compacted bytes reached the disk (in a dry run: would have).
    bool written() const { return status == PageStatus::Rewritten; }
    // The length of the file after the run: the written bytes or the old length.
    std::size_t lengthNow() const { return written() ? lengthWritten : lengthBefore; }
};

}  // namespace veltrano::pipeline

Q_DECLARE_METATYPE(veltrano::pipeline::PageResult)
