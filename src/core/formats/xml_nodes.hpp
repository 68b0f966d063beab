// Walking a pugixml tree by local names, so that a manifest's elements are
// found with or without a namespace prefix ("mpd:Period" is "Period").
#pragma once

#include <pugixml.hpp>

#include <string_view>

namespace tarnix {

inline std::string_view LocalName(const pugi::xml_node& node) {
    const std::string_view name = node.name();
    const auto colon = name.find(':');
    return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The first child element of that local name; an empty node when none.
inline pugi::xml_node Child(const pugi::xml_node& node, std::string_view name) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && LocalName(child) == name)
            return child;
    return {};
}

template <typename Visit>
void ForEachChild(const pugi::xml_node& node, std::string_view name, Visit visit) {
    for (pugi::xml_node child : node.children())
        if (child.type() == pugi::node_element && LocalName(child) == name)
            visit(child);
}

} // namespace tarnix
