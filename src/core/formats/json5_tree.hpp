// The JSON5-style reader's value as a tree, for the readers of the core
// (nlohmann's JSON is the core's own, not part of its interface).
#pragma once

#include <nlohmann/json.hpp>

#include <cstddef>
#include <optional>
#include <string_view>

namespace tarnix {

struct Json5Tree {
    nlohmann::json value;
    std::size_t end = 0; // just after the value in the text read
};

// As ReadJson5 (json5.hpp), the value kept as a tree.
std::optional<Json5Tree> ReadJson5Tree(std::string_view text);

} // namespace tarnix
