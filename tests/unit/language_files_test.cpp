// The language files shipped with the program.
#include "core/config/lang.hpp"

#include <gtest/gtest.h>

namespace tarnix {
namespace {

// Reads the English.ini kept under data/languages in the source tree; every table key must give a
// nonempty text that differs from its built-in one.
TEST(ShippedLanguages, EnglishTranslatesEveryKey) {
    const LanguageSource english{std::filesystem::path(TARNIX_SOURCE_DIR) / "data" / "languages",
                                 "English.ini"};
    for (const LangEntry& entry : LangTable()) {
        const std::string text = LangString(entry.group, entry.key, english);
        EXPECT_FALSE(text.empty()) << entry.group << "/" << entry.key;
        EXPECT_NE(text, entry.text) << entry.group << "/" << entry.key << " is not translated";
    }
    // The %P placeholder and the tab before the shortcut must come through the file unchanged.
    EXPECT_EQ(LangString("Main", "Downloading", english), "Status: Downloading (%P)");
    EXPECT_EQ(LangString("Main", "Help Menu", english), "Help\tF1");
}

} // namespace
} // namespace tarnix
