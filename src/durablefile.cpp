#include "durablefile.h"

#include <QFile>

#include <fcntl.h>
#include <unistd.h>

namespace {

bool syncPath(const QString &strPath, int nFlags, int (*pSync)(int))
{
    const int nFd = ::open(QFile::encodeName(strPath).constData(), nFlags | O_CLOEXEC);
    if (nFd < 0)
        return false;
    const bool bOk = pSync(nFd) == 0;
    return ::close(nFd) == 0 && bOk;
}

} // namespace

namespace DurableFile {

bool syncFile(const QString &strFile)
{
    return syncPath(strFile, O_RDONLY, &::fsync);
}

bool syncFolder(const QString &strDir)
{
    return syncPath(strDir, O_RDONLY | O_DIRECTORY, &::fsync);
}

bool syncFileSystemOf(const QString &strPath)
{
    return syncPath(strPath, O_RDONLY, &::syncfs);
}

} // namespace DurableFile
