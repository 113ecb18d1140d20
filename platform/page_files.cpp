#include "platform/page_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include <unistd.h>

namespace veltrano::platform {

namespace {

template <typename Result>
Result Failure(FileError error, const QString& detail)
{
    Result result;
    result.error = error;
    result.detail = detail;
    return result;
}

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
    int error = 0;
    if (targetInfo.exists() && !MayWrite(target, &error))
        return Failure<FileResult>(FileError::NotWritable, QStringLiteral("arquivo protegido contra gravação"));
    const QString directory = targetInfo.absolutePath();
    if (!MayWrite(directory, &error)) {
        if (error == ENOENT || error == ENOTDIR)
            return Failure<FileResult>(FileError::WriteFailed, QStringLiteral("o diretório não existe mais"));
        return Failure<FileResult>(FileError::NotWritable, QStringLiteral("diretório protegido contra gravação"));
    }

    QSaveFile file(target);
    if (!file.open(QIODevice::WriteOnly)) {
        if (!QFileInfo(directory).isDir())
            return Failure<FileResult>(FileError::WriteFailed, QStringLiteral("o diretório não existe mais"));
        return Failure<FileResult>(FileError::WriteFailed,
                                   QStringLiteral("não foi possível criar o arquivo temporário (%1)")
                                       .arg(file.errorString()));
    }
    const QString writeFailed = QStringLiteral("erro ao gravar o arquivo (%1)");
    if (file.write(bytes.data(), qint64(bytes.size())) != qint64(bytes.size()) || !file.flush()) {
        const QString reason = file.errorString();
        file.cancelWriting();
        file.commit();
        return Failure<FileResult>(FileError::WriteFailed, writeFailed.arg(reason));
    }
    // QSaveFile syncs before the rename but ignores a failed sync; a page must not
    // replace the old one unless it has reached the disk.
    if (::fsync(file.handle()) != 0) {
        const int syncError = errno;
        file.cancelWriting();
        file.commit();
        return Failure<FileResult>(FileError::WriteFailed,
                                   writeFailed.arg(QString::fromLocal8Bit(strerror(syncError))));
    }
    if (!file.commit())
        return Failure<FileResult>(FileError::WriteFailed, writeFailed.arg(file.errorString()));
    return {};
}

ListResult ListPageFiles(const QString& directory)
{
    const QFileInfo info(directory);
    if (!info.exists())
        return Failure<ListResult>(FileError::NotFound, QStringLiteral("diretório não encontrado"));
    if (!info.isDir())
        return Failure<ListResult>(FileError::NotAFile, QStringLiteral("não é um diretório"));
    if (!info.isReadable() || !info.isExecutable())
        return Failure<ListResult>(FileError::ReadFailed, QStringLiteral("não foi possível ler o diretório"));

    // Hidden entries are left out by the filter itself: no QDir::Hidden.
    struct Entry {
        QString folded;
        QByteArray bytes;
        QString name;
    };
    std::vector<Entry> entries;
    QDirIterator it(directory, QDir::Files | QDir::NoDotAndDotDot);
    while (it.hasNext()) {
        it.next();
        const QString name = it.fileName();
        if (name.startsWith(u'.') || !MatchesPagePattern(name))
            continue;
        entries.push_back({name.toCaseFolded(), QFile::encodeName(name), name});
    }
    // Names in case-insensitive order, as the platform's file list shows them; names
    // that differ only in case follow their bytes, so the order never depends on the
    // order the directory gives.
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
        const int byFolded = a.folded.compare(b.folded);
        if (byFolded != 0)
            return byFolded < 0;
        return a.bytes < b.bytes;
    });
    ListResult result;
    result.names.reserve(qsizetype(entries.size()));
    for (Entry& entry : entries)
        result.names.append(std::move(entry.name));
    return result;
}

bool MatchesPagePattern(const QString& name)
{
    return name.contains(QLatin1String(".ht"), Qt::CaseInsensitive);
}

}  // namespace veltrano::platform
