/*
 * Writes new content under a temporary name in the same directory and then puts it in the page's
 * place in one step. Create comes first, then Write or CopyFrom, then KeepAttributesOf or SetMode,
 * then DataSync, and last RenameOver or ReplaceIfUnchanged. While name_ is set the object answers
 * for that directory entry, and Discard unlinks it; the steps that finish a replacement clear it.
 * The name carries the process id and a check value, by which RemoveOurLeftovers recognises files
 * whose process has ended and deletes them.
 */
#include "files/temporary_file.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace veltrano::files {

namespace {

constexpr std::string_view TemporaryPrefix = ".veltrano-";
constexpr std::string_view TemporarySuffix = ".tmp";

std::uint32_t NameCheck(std::string_view body)
{
    // FNV-1a over a fixed word and the name's variable part: a file someone else
    // named this way by chance has one chance in four billion of passing.
    std::uint32_t hash = 2166136261u;
    for (const char c : std::string_view("veltrano-temporario:"))
        hash = (hash ^ std::uint8_t(c)) * 16777619u;
    for (const char c : body)
        hash = (hash ^ std::uint8_t(c)) * 16777619u;
    return hash;
}

std::uint64_t NextRandom()
{
    static std::atomic<std::uint64_t> counter{[] {
        std::random_device device;
        return (std::uint64_t(device()) << 32) ^ device();
    }()};
    // splitmix64 over a shared counter: distinct names for every thread.
    std::uint64_t z = counter.fetch_add(0x9E3779B97F4A7C15ull) + 0x9E3779B97F4A7C15ull;
    // Each step can be undone, so different counter values give different results, and the odd
    // increment visits all 2^64 values before one repeats.
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

// "<pid>-<16 hex>" of a name of ours, or empty.
std::string_view TemporaryBody(std::string_view name, std::string_view* check)
{
    // The prefix ends in '-', which the suffix lacks, so a name cannot match both with the two
    // overlapping, and the length computed below cannot wrap.
    if (!name.starts_with(TemporaryPrefix) || !name.ends_with(TemporarySuffix))
        return {};
    std::string_view inner = name.substr(TemporaryPrefix.size(),
                                         name.size() - TemporaryPrefix.size() - TemporarySuffix.size());
    // The last dash sets the check apart: "1234-00000000000000ab-89abcdef" gives the body
    // "1234-00000000000000ab" and the check "89abcdef".
    const std::size_t dash = inner.rfind('-');
    if (dash == std::string_view::npos)
        return {};
    *check = inner.substr(dash + 1);
    return inner.substr(0, dash);
}

bool Hex(std::string_view text, std::size_t length)
{
    return text.size() == length && std::all_of(text.begin(), text.end(), [](char c) {
               return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

}  // namespace

TemporaryFile::TemporaryFile(TemporaryFile&& other) noexcept
    : directory_(other.directory_), fd_(std::move(other.fd_)), name_(std::move(other.name_))
{
    // Only one object may answer for the entry, or the source's Discard would unlink the file the
    // new owner is using.
    other.name_.clear();
}

TemporaryFile& TemporaryFile::operator=(TemporaryFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        directory_ = other.directory_;
        fd_ = std::move(other.fd_);
        name_ = std::move(other.name_);
        other.name_.clear();
    }
    return *this;
}

// The directory descriptor is borrowed: it must stay open until the file is renamed or discarded.
// A file that `out` still had is discarded first.
FileResult TemporaryFile::Create(int directory, TemporaryFile* out, mode_t mode)
{
    out->Discard();
    for (int attempt = 0; attempt < 16; ++attempt) {
        char body[64];
        std::snprintf(body, sizeof body, "%ld-%016llx", long(::getpid()), static_cast<unsigned long long>(NextRandom()));
        char name[128];
        std::snprintf(name, sizeof name, "%s%s-%08x%s", TemporaryPrefix.data(), body, unsigned(NameCheck(body)),
                      TemporarySuffix.data());
        // O_EXCL refuses a name that exists, even as a dangling link, so a file that is already
        // there is never opened; another random name is tried, 16 times at most.
        const int fd = ::openat(directory, name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
        if (fd >= 0) {
            out->directory_ = directory;
            out->fd_.reset(fd);
            out->name_ = name;
            return {};
        }
        if (errno != EEXIST)
            return WriteFailure(errno, QStringLiteral("não foi possível criar o arquivo temporário"));
    }
    return WriteFailure(EEXIST, QStringLiteral("não foi possível criar o arquivo temporário"));
}

FileResult TemporaryFile::Write(std::string_view bytes, bool startWriteback)
{
    std::size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t wrote = ::write(fd_.get(), bytes.data() + done, bytes.size() - done);
        if (wrote < 0) {
            if (errno == EINTR)
                continue;
            return WriteFailure(errno, QStringLiteral("erro ao gravar"));
        }
        done += std::size_t(wrote);
    }
    // Offset 0 with length 0 means the whole file. This only starts the writing out, so that a
    // later sync has less to wait for; its result is ignored, and DataSync is what reports errors.
    if (startWriteback && !bytes.empty())
        ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
}

FileResult TemporaryFile::CopyFrom(int fd, bool startWriteback)
{
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR)
                continue;
            // WriteFailure would call this WriteFailed, but here it is the source that failed.
            FileResult failed = WriteFailure(errno, QStringLiteral("erro de leitura"));
            failed.error = FileError::ReadFailed;
            return failed;
        }
        if (got == 0)
            break;
        if (FileResult written = Write(std::string_view(buffer, std::size_t(got)), false); !written.ok())
            return written;
    }
    if (startWriteback)
        ::sync_file_range(fd_.get(), 0, 0, SYNC_FILE_RANGE_WRITE);
    return {};
}

// Owner, extended attributes and mode are copied in that order, since an earlier step can alter
// what a later one sets. The first failure ends the work with the temporary file half changed, fit
// only to be discarded.
FileResult TemporaryFile::KeepAttributesOf(int originalFd, const struct stat& original)
{
    const auto notKept = [](const char* what, int error) {
        FileResult result;
        result.error = FileError::NotKept;
        result.osError = error;
        result.detail = QStringLiteral("não foi possível manter %1: %2").arg(QLatin1String(what), DescribeError(error));
        return result;
    };
    struct stat mine {};
    if (::fstat(fd_.get(), &mine) != 0)
        return WriteFailure(errno);
    // The owner first: a change of owner clears set-user-ID bits that the mode then restores.
    if ((mine.st_uid != original.st_uid || mine.st_gid != original.st_gid)
        && ::fchown(fd_.get(), original.st_uid, original.st_gid) != 0)
        return notKept("o dono e o grupo do arquivo", errno);

    // Every extended attribute, the ACLs among them; those the new file got from
    // its directory (a default ACL) and the old one lacks go away.
    const auto names = [](int fd, std::vector<char>* list) -> int {
        for (;;) {
            // A size of 0 asks for the length needed. Should the list grow before the second call,
            // that fails with ERANGE and the loop measures again; a file system without extended
            // attributes counts as an empty list.
            const ssize_t size = ::flistxattr(fd, nullptr, 0);
            if (size < 0)
                return errno == ENOTSUP ? 0 : errno;
            list->resize(std::size_t(size));
            if (size == 0)
                return 0;
            const ssize_t got = ::flistxattr(fd, list->data(), list->size());
            if (got >= 0) {
                list->resize(std::size_t(got));
                return 0;
            }
            if (errno != ERANGE)
                return errno;
        }
    };
    std::vector<char> originalNames;
    std::vector<char> ownNames;
    if (const int error = names(originalFd, &originalNames))
        return notKept("os atributos estendidos", error);
    if (const int error = names(fd_.get(), &ownNames))
        return notKept("os atributos estendidos", error);
    const auto split = [](const std::vector<char>& list) {
        std::vector<std::string> out;
        // The list holds names ended by a zero byte, back to back: "user.a" and "user.b" start at
        // 0 and 7.
        for (std::size_t at = 0; at < list.size();) {
            const std::string name(list.data() + at);
            at += name.size() + 1;
            if (!name.empty())
                out.push_back(name);
        }
        return out;
    };
    const std::vector<std::string> keep = split(originalNames);
    for (const std::string& name : split(ownNames)) {
        if (std::find(keep.begin(), keep.end(), name) == keep.end() && ::fremovexattr(fd_.get(), name.c_str()) != 0
            && errno != ENODATA)
            return notKept("os atributos estendidos", errno);
    }
    std::vector<char> value;
    for (const std::string& name : keep) {
        ssize_t size = ::fgetxattr(originalFd, name.c_str(), nullptr, 0);
        for (;;) {
            if (size < 0)
                return notKept("os atributos estendidos", errno);
            value.resize(std::size_t(size));
            size = ::fgetxattr(originalFd, name.c_str(), value.data(), value.size());
            if (size >= 0 || errno != ERANGE)
                break;
            size = ::fgetxattr(originalFd, name.c_str(), nullptr, 0);
        }
        if (size < 0)
            return notKept("os atributos estendidos", errno);
        if (::fsetxattr(fd_.get(), name.c_str(), value.data(), std::size_t(size), 0) != 0)
            return notKept("os atributos estendidos", errno);
    }

    // The exact mode last: setting an ACL rewrites the group bits from its mask.
    const mode_t mode = original.st_mode & 07777;
    if (::fchmod(fd_.get(), mode) != 0)
        return notKept("as permissões", errno);
    // fchmod can succeed and still drop a bit, as Linux does with set-group-ID for a user outside
    // the group, so the result is read back. EPERM is given as the cause since no call has failed.
    if (::fstat(fd_.get(), &mine) != 0)
        return WriteFailure(errno);
    if ((mine.st_mode & 07777) != mode || mine.st_uid != original.st_uid || mine.st_gid != original.st_gid)
        return notKept("as permissões", EPERM);
    return {};
}

FileResult TemporaryFile::SetMode(mode_t mode)
{
    if (::fchmod(fd_.get(), mode) != 0)
        return WriteFailure(errno);
    return {};
}

// Belongs before the rename: otherwise a crash could leave the page's name on a file whose content
// never reached the disk.
FileResult TemporaryFile::DataSync()
{
    if (::fdatasync(fd_.get()) != 0)
        return WriteFailure(errno, QStringLiteral("erro ao gravar no disco"));
    return {};
}

FileResult TemporaryFile::RenameOver(const char* name)
{
    // On failure name_ stays set, so Discard can still remove the file; on success it is cleared,
    // as the temporary name no longer exists.
    if (::renameat(directory_, name_.constData(), directory_, name) != 0)
        return WriteFailure(errno, QStringLiteral("não foi possível substituir o arquivo"));
    name_.clear();
    fd_.reset();
    return {};
}

// A changed or vanished page is no error: the result is ok and `*changed` is true, so a caller has
// to look at both.
FileResult TemporaryFile::ReplaceIfUnchanged(const char* name, const FileIdentity& expected, bool* changed)
{
    *changed = false;
    FileIdentity now;
    if (!IdentityAt(directory_, name, &now) || !(now == expected)) {
        *changed = true;
        Discard();
        return {};
    }
    return ExchangeIfStill(name, expected, changed);
}

FileResult TemporaryFile::ExchangeIfStill(const char* name, const FileIdentity& expected, bool* changed)
{
    *changed = false;
    // Our own file as written, to know it again after the exchanges.
    FileIdentity written;
    if (!IdentityAt(directory_, name_.constData(), &written))
        return RenameOver(name);
    const auto exchange = [&] { return ::renameat2(directory_, name_.constData(), directory_, name, RENAME_EXCHANGE) == 0; };
    if (!exchange()) {
        // These errors mean that the kernel or the file system has no exchange, so a plain rename
        // does the work; others, such as ENOENT for a page that vanished, are reported.
        if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EXDEV)
            return WriteFailure(errno, QStringLiteral("não foi possível substituir o arquivo"));
        return RenameOver(name);
    }
    // Whether our name holds the file `identity`, changed in nothing but its status
    // change time, which an exchange sets.
    const auto holds = [&](const FileIdentity& identity) {
        FileIdentity out;
        return IdentityAt(directory_, name_.constData(), &out) && out.SameButStatusChange(identity);
    };
    const auto removeOurName = [&] {
        fd_.reset();
        ::unlinkat(directory_, name_.constData(), 0);
        name_.clear();
    };
    if (holds(expected)) {
        removeOurName();  // the page as it was read: replaced
        return {};
    }
    // Another program saved the page between the last look and the exchange: its file
    // goes back to its name, and ours, which comes out, is removed.
    *changed = true;
    // Say the page's name held S instead of the page that was read, and ours N: this second
    // exchange puts S back and N under our name, where it is recognised by `written` and removed.
    // If S2 had replaced N meanwhile, S2 comes out instead.
    if (exchange() && holds(written)) {
        removeOurName();
        return {};
    }
    // A newer save yet went to the name, over ours or into it: that goes back there, and
    // the save before it is left under our name, not removed.
    exchange();
    // Clearing name_ without unlinking keeps the other program's save, which Discard would
    // otherwise delete.
    fd_.reset();
    name_.clear();
    return {};
}

void TemporaryFile::Discard()
{
    fd_.reset();
    if (!name_.isEmpty()) {
        ::unlinkat(directory_, name_.constData(), 0);
        name_.clear();
    }
}

bool IsOurTemporaryName(std::string_view name)
{
    std::string_view check;
    const std::string_view body = TemporaryBody(name, &check);
    const std::size_t dash = body.find('-');
    // The first dash ends the process id. A further dash would fail the test for 16 hex digits, so
    // the name has exactly the form Create gives.
    if (body.empty() || dash == 0 || dash == std::string_view::npos || !Hex(check, 8)
        || !Hex(body.substr(dash + 1), 16))
        return false;
    if (!std::all_of(body.begin(), body.begin() + std::ptrdiff_t(dash), [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    char expected[9];
    std::snprintf(expected, sizeof expected, "%08x", unsigned(NameCheck(body)));
    return check == expected;
}

int RemoveOurLeftovers(int directory)
{
    // Opened anew because closedir closes the descriptor it was given, and the caller's must stay
    // open.
    const int listed = ::openat(directory, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (listed < 0)
        return 0;
    DIR* stream = ::fdopendir(listed);
    if (!stream) {
        ::close(listed);
        return 0;
    }
    std::vector<std::string> ours;
    while (const dirent* entry = ::readdir(stream)) {
        const std::string_view name = entry->d_name;
        if (name.starts_with(TemporaryPrefix) && IsOurTemporaryName(name))
            ours.emplace_back(name);
    }
    ::closedir(stream);
    int removed = 0;
    for (const std::string& name : ours) {
        // A process that still runs may be writing it right now.
        const long pid = std::strtol(name.c_str() + TemporaryPrefix.size(), nullptr, 10);
        // Signal 0 only tests for the process. ESRCH alone proves it gone; EPERM means it runs
        // under another user, so its file stays, as do this process's own.
        if (pid <= 0 || pid == long(::getpid()) || ::kill(pid_t(pid), 0) == 0 || errno != ESRCH)
            continue;
        struct stat info {};
        // A link, a directory or a file with a second name is not what Create leaves behind,
        // whatever it is called.
        if (::fstatat(directory, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(info.st_mode)
            || info.st_nlink != 1)
            continue;
        if (::unlinkat(directory, name.c_str(), 0) == 0)
            ++removed;
    }
    return removed;
}


}  // namespace veltrano::files
