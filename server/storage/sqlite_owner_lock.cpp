// The SQLite owner lock (see sqlite_owner_lock.h).
#include "server/storage/sqlite_owner_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "server/storage/storage.h"

namespace zestory::server::sqlite {

OwnerLock::OwnerLock(const std::string& db_path) {
    const std::string path = db_path + ".lock";
    // O_CLOEXEC keeps the descriptor out of programs started by exec, since an inherited copy
    // would hold the lock after this one is closed.
    fd_ = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        throw StorageError("sqlite: cannot open the lock file " + path + ": " +
                           std::strerror(errno));
    }
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        // close may overwrite errno, so it is saved first. The destructor does not run when a
        // constructor throws, hence the close here.
        const int err = errno;
        ::close(fd_);
        if (err == EWOULDBLOCK) {
            throw StorageError("sqlite: " + db_path + " is in use by another server (it holds " +
                               path + "); one server per SQLite database");
        }
        throw StorageError("sqlite: cannot lock " + path + ": " + std::strerror(err));
    }
}

// Closing releases the lock; the side file stays on disk.
OwnerLock::~OwnerLock() {
    ::close(fd_);
}

}  // namespace zestory::server::sqlite
