#include "files/page_file.h"

#include "files/descriptors.h"
#include "files/temporary_file.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include <fcntl.h>
#include <unistd.h>

namespace veltrano::files {

namespace {

// The file a path finally names, following symbolic links as QSaveFile does, so that
// the checks below look at the file that will really be replaced.
QString FinalTarget(const QString& path)
{
    QFileInfo info(path);
    for (int depth = 0; depth < 40 && info.isSymLink(); ++depth)
        info.setFile(info.symLinkTarget());
    return info.filePath();
}

bool MayWrite(const QString& path, int* error)
{
    if (::access(QFile::encodeName(path).constData(), W_OK) == 0)
        return true;
    *error = errno;
    return false;
}

}  // namespace

SizeResult PageFileSize(const QString& path)
{
    const QFileInfo info(path);
    if (!info.exists())
        return Failure<SizeResult>(FileError::NotFound, QStringLiteral("arquivo não encontrado"));
    if (!info.isFile())
        return Failure<SizeResult>(FileError::NotAFile, QStringLiteral("não é um arquivo comum"));
    SizeResult result;
    result.size = info.size();
    return result;
}

ReadResult ReadPageFile(const QString& path, std::int64_t maxBytes)
{
    const SizeResult size = PageFileSize(path);
    if (!size.ok())
        return Failure<ReadResult>(size.error, size.detail);
    const QString tooLarge = QStringLiteral("arquivo maior que %1 bytes").arg(maxBytes);
    if (size.size > maxBytes)
        return Failure<ReadResult>(FileError::TooLarge, tooLarge);

    // Unbuffered, so that no read ahead takes more of the file than asked for.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Unbuffered)) {
        if (!QFileInfo::exists(path))
            return Failure<ReadResult>(FileError::NotFound, QStringLiteral("arquivo não encontrado"));
        return Failure<ReadResult>(FileError::ReadFailed,
                                   QStringLiteral("não foi possível abrir o arquivo (%1)").arg(file.errorString()));
    }

    // The size was only a hint: the file may have changed since, and files such as
    // those under /proc report 0. Read to the end, but never past maxBytes + 1.
    const std::int64_t limit = maxBytes < INT64_MAX ? maxBytes + 1 : maxBytes;
    ReadResult result;
    result.bytes.resize(std::size_t(std::min<std::int64_t>(std::max<std::int64_t>(size.size + 1, 4096), limit)));
    std::int64_t filled = 0;
    while (filled < limit) {
        if (filled == std::int64_t(result.bytes.size()))
            result.bytes.resize(std::size_t(std::min<std::int64_t>(filled * 2, limit)));
        const qint64 got = file.read(result.bytes.data() + filled, std::int64_t(result.bytes.size()) - filled);
        if (got < 0)
            return Failure<ReadResult>(FileError::ReadFailed,
                                       QStringLiteral("erro de leitura (%1)").arg(file.errorString()));
        if (got == 0)
            break;
        filled += got;
    }
    if (filled > maxBytes)
        return Failure<ReadResult>(FileError::TooLarge, tooLarge);
    result.bytes.resize(std::size_t(filled));
    return result;
}

FileResult ReplacePageFile(const QString& path, std::string_view bytes)
{
    const QString target = FinalTarget(path);
    const QFileInfo targetInfo(target);
    if (targetInfo.isDir())
        return Failure<FileResult>(FileError::NotAFile, QStringLiteral("é um diretório"));
    if (targetInfo.exists() && !targetInfo.isFile())
        return Failure<FileResult>(FileError::NotAFile, QStringLiteral("não é um arquivo comum"));

    // Refuse before writing anything: an immutable file even refuses root, and a
    // directory that takes no new entry cannot hold the temporary file.
    const QString directory = targetInfo.absolutePath();
    const QByteArray nativeDirectory = QFile::encodeName(directory);
    FileHandle dir(::open(nativeDirectory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    const int openError = errno;
    const QByteArray name = QFile::encodeName(targetInfo.fileName());
    if (targetInfo.exists() && dir.valid()) {
        if (FileResult refused = RefuseWriteProtected(dir.get(), name.constData()); !refused.ok())
            return refused;
    }
    int error = 0;
    if (!MayWrite(directory, &error)) {
        if (error == ENOENT || error == ENOTDIR)
            return Failure<FileResult>(FileError::WriteFailed, QStringLiteral("o diretório não existe mais"));
        if (error == EROFS)
            return Failure<FileResult>(FileError::NotWritable, DescribeError(EROFS));
        return Failure<FileResult>(FileError::NotWritable, QStringLiteral("diretório protegido contra gravação"));
    }
    if (!dir.valid())
        return WriteFailure(openError, QStringLiteral("não foi possível abrir o diretório"));

    OpenedFile original;
    if (targetInfo.exists()) {
        original = OpenRegularFileAt(dir.get(), name.constData());
        if (!original.ok())
            return original;
        if (FileResult refused = RefuseMultipleLinks(original.info); !refused.ok())
            return refused;
    }

    TemporaryFile temporary;
    // A new page gets the mode a new file of that directory gets; a replaced one its own.
    if (FileResult created = TemporaryFile::Create(dir.get(), &temporary, original.fd.valid() ? 0600 : 0666);
        !created.ok())
        return created;
    if (FileResult written = temporary.Write(bytes, false); !written.ok())
        return written;
    if (original.fd.valid()) {
        if (FileResult kept = temporary.KeepAttributesOf(original.fd.get(), original.info); !kept.ok())
            return kept;
    }
    if (FileResult synced = temporary.DataSync(); !synced.ok())
        return synced;
    if (FileResult renamed = temporary.RenameOver(name.constData()); !renamed.ok())
        return renamed;
    // The rename itself reaches the disk only with its directory.
    return SyncDirectory(dir.get());
}

}  // namespace veltrano::files
