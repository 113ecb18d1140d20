// The temporary file that replaces a page, and the sweep that removes what an
// interrupted run left behind.
#pragma once

#include "files/descriptors.h"

#include <QByteArray>

#include <string_view>

#include <sys/stat.h>

namespace veltrano::files {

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
    // The same, provided that `name` is still the file `expected` as it goes. The two are
    // exchanged in one step and the file taken out is looked at after, so that a save
    // another program puts there just before is put back instead of lost; `*changed`
    // then says so, and this file is removed. Where the file system cannot exchange
    // two names, a last look and a rename.
    FileResult ReplaceIfUnchanged(const char* name, const FileIdentity& expected, bool* changed);
    // Its second half, without the last look: the exchange, and the save put back.
    FileResult ExchangeIfStill(const char* name, const FileIdentity& expected, bool* changed);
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

}  // namespace veltrano::files
