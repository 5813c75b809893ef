// The actions: reads the checked form of one request and produces its plain-text reply.
#pragma once

#include <string>
#include <unordered_map>

#include "protocol/actions.h"
#include "server/clock.h"
#include "server/lottery.h"
#include "server/settings.h"
#include "server/storage/storage.h"

namespace zestory::server {

// Form fields by name (names are unique: the HTTP layer refuses repeated fields).
using Fields = std::unordered_map<std::string, std::string>;

class Backend {
  public:
    Backend(Storage& storage, const Settings& settings, const Clock& clock);

    // `fields` holds every field the action sends (the HTTP layer checks their presence). Values
    // the server cannot accept give "Error! " + reason and change nothing. Throws StorageError.
    std::string handle(protocol::Action action, const Fields& fields);

  private:
    const std::string& field(const Fields& f, std::string_view name) const;

    Storage& storage_;
    const Settings& settings_;
    const Clock& clock_;
    Schedule schedule_;
};

}  // namespace zestory::server
