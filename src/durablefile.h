#ifndef DURABLEFILE_H
#define DURABLEFILE_H

#include <QString>

// What a power cut must not take back once it has been told as done. A file written under
// a temporary name is synced before its rename, and its folder after it: a rename is not on
// the disk until its folder is.
namespace DurableFile {

// The file's contents onto the disk.
bool syncFile(const QString &strFile);

// The names in a folder onto the disk (after a rename, a new file or a removal in it).
bool syncFolder(const QString &strDir);

// Everything written on the file system that holds strPath (a file or a folder): one sync
// for many files written without one each.
bool syncFileSystemOf(const QString &strPath);

} // namespace DurableFile

#endif // DURABLEFILE_H
