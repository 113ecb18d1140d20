/*
 * Turns an errno into a FileError kind and a Portuguese text, and makes two checks that a
 * replacement needs before it writes. WriteFailure and RefuseWriteProtected keep the errno in
 * osError beside the text, while the refusal for several links has no errno behind it.
 */
#include "files/file_errors.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

namespace veltrano::files {

QString DescribeError(int error)
{
    switch (error) {
    case ENOSPC: return QStringLiteral("disco cheio");
    case EDQUOT: return QStringLiteral("cota de disco esgotada");
    case EROFS: return QStringLiteral("sistema de arquivos somente leitura");
    case EACCES: return QStringLiteral("permissão negada");
    case EPERM: return QStringLiteral("operação não permitida");
    case ENOENT: return QStringLiteral("arquivo ou diretório não existe mais");
    case ENOTDIR: return QStringLiteral("um diretório do caminho não existe mais");
    case EISDIR: return QStringLiteral("é um diretório");
    case ELOOP: return QStringLiteral("é um link simbólico");
    case EIO: return QStringLiteral("erro de entrada e saída no disco");
    case ENAMETOOLONG: return QStringLiteral("nome longo demais");
    case EMFILE:
    case ENFILE: return QStringLiteral("arquivos abertos demais");
    case ENOMEM: return QStringLiteral("memória insuficiente");
    case ETXTBSY:
    case EBUSY: return QStringLiteral("arquivo em uso");
    case EFBIG: return QStringLiteral("arquivo grande demais para o sistema de arquivos");
    case ENOTSUP: return QStringLiteral("operação não suportada pelo sistema de arquivos");
    // Any other errno keeps its number beside the system's own text, so that a message can still
    // be traced.
    default: return QStringLiteral("erro do sistema %1 (%2)").arg(error).arg(QString::fromLocal8Bit(strerror(error)));
    }
}

FileResult WriteFailure(int error, const QString& what)
{
    FileResult result;
    result.osError = error;
    // Only these three mean that the user may not write here; the rest, such as ENOSPC, is a
    // failure of the write itself.
    result.error = error == EROFS || error == EACCES || error == EPERM ? FileError::NotWritable : FileError::WriteFailed;
    result.detail = what.isEmpty() ? DescribeError(error) : what + QStringLiteral(": ") + DescribeError(error);
    return result;
}

FileResult RefuseMultipleLinks(const struct stat& page)
{
    // A count of 1 is the very name being replaced.
    if (page.st_nlink > 1)
        return Failure<FileResult>(FileError::NotKept, QStringLiteral("mais de um vínculo (hard link)"));
    return {};
}

FileResult RefuseWriteProtected(int directory, const char* name)
{
    // AT_EACCESS asks for the effective user, the one a real write would be checked against.
    // Whatever error comes back counts as NotWritable, ENOENT included; only EROFS gets its own
    // text.
    if (::faccessat(directory, name, W_OK, AT_EACCESS) == 0)
        return {};
    const int error = errno;
    FileResult refused = Failure<FileResult>(FileError::NotWritable, error == EROFS
                                                                         ? DescribeError(EROFS)
                                                                         : QStringLiteral("arquivo protegido contra gravação"));
    refused.osError = error;
    return refused;
}

}  // namespace veltrano::files
