// The shell's folder browser as the export uses it: item lists, their paths and their freeing.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "winui/shell.h"

namespace {

// chosen holds what the replacement chooser returns: nullopt is a cancel, and an empty string is a
// node without a path. item and hasPath are the expected results of the browse and of the path
// lookup.
struct Answer {
    const char* what;
    std::optional<std::u16string> chosen;
    bool item;
    BOOL hasPath;
};

} // namespace

TEST(FolderBrowser, ItemsCarryTheChosenPathUpToTheLimitAndAreFreedThroughTheAllocator)
{
    // "/" plus MAX_PATH - 2 x's is 259 characters, the longest path that fits a MAX_PATH buffer
    // with its terminator; one more character makes the lookup fail.
    const std::u16string longest = u"/" + std::u16string(MAX_PATH - 2, u'x');
    const std::vector<Answer> answers = {
        {"cancel", std::nullopt, false, FALSE},
        {"a node without a path", std::u16string(), true, FALSE},
        {"a folder", u"/home/ann/Reports é", true, TRUE},
        {"the drive root", u"/", true, TRUE},
        {"259 characters", longest, true, TRUE},
        {"260 characters", longest + u"y", true, FALSE},
    };
    for (const Answer& a : answers) {
        SCOPED_TRACE(a.what);
        int asked = 0;
        // The handler stands in for the dialog; asked shows that each browse consults it exactly
        // once.
        KsSetFolderChooserHandler([&] {
            ++asked;
            return a.chosen;
        });
        BROWSEINFOW bi{};
        bi.lpszTitle = u"Select folder to save the report.";
        bi.ulFlags = BIF_EDITBOX | BIF_NEWDIALOGSTYLE | BIF_UAHINT;
        PIDLIST_ABSOLUTE pidl = SHBrowseForFolderW(&bi);
        EXPECT_EQ(asked, 1);
        ASSERT_EQ(pidl != nullptr, a.item);
        if (!pidl)
            continue;
        WCHAR path[MAX_PATH];
        // The '?' preset shows that a failed lookup still leaves an empty string in the buffer.
        path[0] = u'?';
        EXPECT_EQ(SHGetPathFromIDListW(pidl, path), a.hasPath);
        EXPECT_EQ(std::u16string(path), a.hasPath ? *a.chosen : std::u16string());
        IMalloc* pMalloc = nullptr;
        // The item is released through the shell allocator, the route callers of
        // SHBrowseForFolderW are expected to use.
        ASSERT_EQ(SHGetMalloc(&pMalloc), S_OK);
        pMalloc->Free(pidl);
        pMalloc->Release();
    }
    // Clearing the handler keeps it from reaching later tests; the null item must then give FALSE
    // without touching the null buffer.
    KsSetFolderChooserHandler(nullptr);
    EXPECT_EQ(SHGetPathFromIDListW(nullptr, nullptr), FALSE);
}
