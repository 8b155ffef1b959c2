// A second program for the library tests: asks for the thumbnails of the stacks in a folder, as
// the start page and My Stacks do, and lets its application object go at once, as a quit while
// the cards fill does. Then it lists, one a line, the previews that were whole on disk by the time
// the application object had gone; the parent test reads the list and the previews.
//   thumbnail_quit_probe FOLDER
#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <vector>

#include "base/SyncPaths.h"
#include "shell/UiGuard.h"
#include "stacking/StoredStacks.h"
#include "stores/StackStore.h"
#include "views/LibraryCards.h"

using namespace halvora::app;
namespace fs = std::filesystem;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::cerr << "usage: thumbnail_quit_probe FOLDER\n";
        return 2;
    }
    SyncPaths::SetFolderName("Halvora");
    std::vector<StackEntry> entries;
    for (const fs::directory_entry& file : fs::directory_iterator(argv[1]))
        if (file.path().extension() == ".fits") {
            StackEntry entry;
            entry.Key = file.path().stem().string();
            entry.Path = file.path().string();
            entry.Frames = 10;
            entries.push_back(entry);
        }
    std::sort(entries.begin(), entries.end(), [](const StackEntry& a, const StackEntry& b) { return a.Path < b.Path; });
    {
        GuardedApplication application(argc, argv);
        std::vector<std::unique_ptr<views::RecentStackCard>> cards;
        for (const StackEntry& entry : entries) {
            cards.push_back(std::make_unique<views::RecentStackCard>(entry, ParseStackEntry(entry)));
            (void)cards.back()->LoadThumbnailAsync();
        }
    }
    for (const StackEntry& entry : entries) {
        const fs::path preview = views::RecentStackCard::CachePath(entry);
        std::error_code ec;
        if (fs::exists(preview, ec)) std::cout << preview.string() << '\n';
    }
    return 0;
}
