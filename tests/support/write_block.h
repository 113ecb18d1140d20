// Makes a file or directory really unwritable for the running process, for the
// tests of every failed write: permission bits for a plain user, the immutable
// attribute for root, whom permission bits do not stop. Undone when it goes out
// of scope, also when the test fails.
#pragma once

#include <QFile>
#include <QProcess>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

namespace test_support {

class WriteBlock {
public:
    WriteBlock() = default;
    explicit WriteBlock(const QString& path) { Apply(path); }
    WriteBlock(const WriteBlock&) = delete;
    WriteBlock& operator=(const WriteBlock&) = delete;
    ~WriteBlock() { Lift(); }

    // Empty when the block holds; otherwise why nothing could make it hold.
    QString Apply(const QString& path)
    {
        path_ = path;
        const QByteArray native = QFile::encodeName(path);
        if (::geteuid() != 0) {
            struct stat info {};
            if (::stat(native.constData(), &info) == 0) {
                oldMode_ = info.st_mode & 07777;
                chmoded_ = ::chmod(native.constData(), oldMode_ & ~mode_t(0222)) == 0;
            }
        } else {
            immutable_ = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), path}) == 0;
        }
        if (!Holds())
            return QStringLiteral("nothing makes %1 unwritable for this user (chattr +i unavailable?)").arg(path);
        return {};
    }

    // Whether writing really fails now.
    bool Holds() const { return !path_.isEmpty() && ::access(QFile::encodeName(path_).constData(), W_OK) != 0; }

    void Lift()
    {
        if (immutable_)
            QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), path_});
        if (chmoded_)
            ::chmod(QFile::encodeName(path_).constData(), oldMode_);
        immutable_ = chmoded_ = false;
    }

private:
    QString path_;
    mode_t oldMode_ = 0;
    bool immutable_ = false;
    bool chmoded_ = false;
};

}  // namespace test_support
