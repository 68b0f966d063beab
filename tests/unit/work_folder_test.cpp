/*
 * Checks that WorkFolder::Make creates a separate hidden folder named .tarnix-… directly inside
 * the given parent, and that the folder is removed when its owner goes away unless a file remains
 * inside it. Ownership passes with std::move. TempFolder supplies a parent the tests can still
 * inspect after each WorkFolder is gone.
 */
#include "core/run/work_folder.hpp"

#include "support/files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace tarnix {
namespace {

namespace fs = std::filesystem;

TEST(WorkFolder, EachRunGetsAHiddenFolderOfItsOwnThatGoesAtItsEnd) {
    test::TempFolder parent{"tarnix-work"};
    std::string first, second;
    {
        std::optional<WorkFolder> a = WorkFolder::Make(parent.path());
        std::optional<WorkFolder> b = WorkFolder::Make(parent.path());
        ASSERT_TRUE(a && b);
        first = a->Path();
        second = b->Path();
        EXPECT_NE(first, second) << "two runs at once would meet each other's work files";
        for (const std::string& path : {first, second}) {
            EXPECT_TRUE(fs::is_directory(path)) << path;
            EXPECT_EQ(fs::path(path).parent_path(), fs::path(parent.path()));
            EXPECT_TRUE(fs::path(path).filename().string().starts_with(".tarnix-")) << path;
        }
        // File joins the folder path and a name with a single slash.
        EXPECT_EQ(a->File("temp.flv"), first + "/temp.flv");

        // A moved folder is removed once, by its new owner.
        WorkFolder moved = std::move(*a);
        // Destroying the moved-from object must leave the folder in place, since the moved-to one
        // now owns it.
        a.reset();
        EXPECT_TRUE(fs::is_directory(first));
    }
    // Both folders are gone once moved and b leave scope.
    EXPECT_FALSE(fs::exists(first));
    EXPECT_FALSE(fs::exists(second));
}

TEST(WorkFolder, AFileLeftInsideKeepsTheFolder) {
    test::TempFolder parent{"tarnix-work"};
    std::string path;
    {
        std::optional<WorkFolder> folder = WorkFolder::Make(parent.path());
        ASSERT_TRUE(folder);
        path = folder->Path();
        // The file is written into the folder and left there, so the folder must outlive its owner
        // together with the file.
        std::ofstream(folder->File("converted.avi")) << "kept for the user";
    }
    EXPECT_EQ(test::ReadFile(path + "/converted.avi"), "kept for the user");
}

TEST(WorkFolder, NothingWhenTheParentCannotHoldIt) {
    // Make gives an empty optional when the parent path does not exist.
    EXPECT_FALSE(WorkFolder::Make("/nonexistent-tarnix-parent/deeper"));
}

} // namespace
} // namespace tarnix
