// The shell's folder browser, item lists and allocator, with their Windows values.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "winuser.h"

constexpr int MAX_PATH = 260;

// An item list: one item that carries a folder's path (UTF-16, zero-terminated), then an empty
// item. An item with an empty path stands for a node that has no file-system path.
struct SHITEMID {
    WORD cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);

struct BROWSEINFOW {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPWSTR pszDisplayName;
    LPCWSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFOW = BROWSEINFOW*;
using BROWSEINFO = BROWSEINFOW;

constexpr UINT BIF_RETURNONLYFSDIRS = 0x0001;
constexpr UINT BIF_DONTGOBELOWDOMAIN = 0x0002;
constexpr UINT BIF_STATUSTEXT = 0x0004;
constexpr UINT BIF_RETURNFSANCESTORS = 0x0008;
constexpr UINT BIF_EDITBOX = 0x0010;
constexpr UINT BIF_VALIDATE = 0x0020;
constexpr UINT BIF_NEWDIALOGSTYLE = 0x0040;
constexpr UINT BIF_USENEWUI = BIF_NEWDIALOGSTYLE | BIF_EDITBOX;
constexpr UINT BIF_BROWSEINCLUDEURLS = 0x0080;
constexpr UINT BIF_UAHINT = 0x0100;
constexpr UINT BIF_NONEWFOLDERBUTTON = 0x0200;

// The shell's task allocator: item lists the shell hands out are freed through it.
struct IMalloc : public IUnknown {
    virtual void* Alloc(std::size_t cb) = 0;
    virtual void* Realloc(void* pv, std::size_t cb) = 0;
    virtual void Free(void* pv) = 0;
    virtual std::size_t GetSize(void* pv) = 0;
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;
};
using LPMALLOC = IMalloc*;

// Shows the folder chooser (title from lpszTitle, with a path box to type into) and waits. The
// chosen folder as an item list to free with the shell's allocator, or null on Cancel.
PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi);
#define SHBrowseForFolder SHBrowseForFolderW
// Copies the item's path into pszPath (MAX_PATH code units); FALSE, with an empty text, when
// the item has no file-system path or the path does not fit.
BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath);
HRESULT SHGetMalloc(IMalloc** ppMalloc);

// Test seam: while a handler is set, the folder chooser is not shown and the handler answers
// for it: no value is Cancel, an empty text a node without a file-system path, else the path.
using KsFolderChooserHandler = std::function<std::optional<std::u16string>()>;
void KsSetFolderChooserHandler(KsFolderChooserHandler handler);
