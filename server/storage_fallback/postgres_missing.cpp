// Linked only while the PostgreSQL engine is not part of the build.
#include "server/storage/storage.h"

namespace zestory::server {

std::unique_ptr<Storage> open_postgres_storage(const std::string&, std::string& error) {
    error = "this build has no PostgreSQL support";
    return nullptr;
}

}  // namespace zestory::server
