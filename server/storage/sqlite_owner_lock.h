// The one server that writes an SQLite database file: an exclusive lock held while it is open.
#pragma once

#include <string>

namespace zestory::server::sqlite {

// The exclusive lock of the one server that writes a database file: the player rows it keeps in
// memory are only exact while no other process changes them. An flock on a side file (SQLite's
// own locks are POSIX locks on the database, a separate kind); the kernel releases it when the
// process ends, however it ends.
class OwnerLock {
  public:
    // `db_path` is the file as SQLite opened it (absolute, symlinks resolved), so that every
    // spelling of one file (a symlink, a relative path, a file: URI) names the same lock.
    explicit OwnerLock(const std::string& db_path);
    OwnerLock(const OwnerLock&) = delete;
    OwnerLock& operator=(const OwnerLock&) = delete;
    ~OwnerLock();

  private:
    int fd_ = -1;
};

}  // namespace zestory::server::sqlite
