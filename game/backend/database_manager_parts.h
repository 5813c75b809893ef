// What the files of DatabaseManager share: the player state the forms are read from, the
// player's id field, line texts and the first of two screens. For those files only.
#pragma once

#include <string>
#include <string_view>

#include "backend/database_manager.h"
#include "core/game_manager.h"
#include "protocol/actions.h"

namespace zestory::db_parts {

// The player state every form is read from and every reply is written into.
inline GameManager* Player() {
    return GameManager::instance;
}

inline bool Contains(std::string_view text, std::string_view marker) {
    return text.find(marker) != std::string_view::npos;
}

// Of the two screens a row may name, the first one present.
template <class Screen>
Screen* FirstPresent(const ScreenRef<Screen>& first, const ScreenRef<Screen>& second) {
    if (Screen* s = first.Get()) return s;
    return second.Get();
}

template <class T>
std::string LineText(const T& line) {
    std::string text;
    for (size_t i = 0; i < line.size(); ++i) {
        if (i) text += protocol::kLineSeparator;
        text += std::to_string(line[i]);
    }
    return text;
}

// The player's id, read for the form; every action but three sends it.
inline DatabaseManager::Fields::value_type UserId() {
    return {std::string(protocol::kUserIdField), Player() ? Player()->userName : std::string()};
}

// The form of the actions that send nothing but the player's id.
inline DatabaseManager::Fields OnlyUserId() {
    return {UserId()};
}

}  // namespace zestory::db_parts
