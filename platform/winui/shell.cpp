#include "shell.h"

#include <QDir>
#include <QFileDialog>

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace {

KsFolderChooserHandler& ChooserHandler()
{
    static KsFolderChooserHandler handler;
    return handler;
}

// The task allocator: one object for the process, counted but never destroyed.
class TaskAllocator final : public IMalloc {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        if (riid == IID_IUnknown) {
            AddRef();
            *ppv = static_cast<IUnknown*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_refs; }
    ULONG Release() override { return m_refs > 1 ? --m_refs : 1; }
    void* Alloc(std::size_t cb) override { return std::malloc(cb ? cb : 1); }
    void* Realloc(void* pv, std::size_t cb) override { return std::realloc(pv, cb ? cb : 1); }
    void Free(void* pv) override { std::free(pv); }
    std::size_t GetSize(void*) override { return static_cast<std::size_t>(-1); }
    int DidAlloc(void*) override { return -1; }
    void HeapMinimize() override {}

private:
    std::atomic<ULONG> m_refs{1};
};

TaskAllocator& Allocator()
{
    static TaskAllocator allocator;
    return allocator;
}

// One item holding the path and its terminating zero, then the empty item that ends the list.
PIDLIST_ABSOLUTE MakeItemList(const std::u16string& path)
{
    const std::size_t pathBytes = (path.size() + 1) * sizeof(char16_t);
    const std::size_t itemBytes = sizeof(WORD) + pathBytes;
    if (itemBytes > 0xFFFF)
        return nullptr;
    auto* bytes = static_cast<BYTE*>(Allocator().Alloc(itemBytes + sizeof(WORD)));
    if (!bytes)
        return nullptr;
    const WORD cb = static_cast<WORD>(itemBytes);
    const WORD end = 0;
    std::memcpy(bytes, &cb, sizeof cb);
    std::memcpy(bytes + sizeof(WORD), path.c_str(), pathBytes);
    std::memcpy(bytes + itemBytes, &end, sizeof end);
    return reinterpret_cast<PIDLIST_ABSOLUTE>(bytes);
}

std::optional<std::u16string> AskForFolder(const LPBROWSEINFOW lpbi)
{
    if (ChooserHandler())
        return ChooserHandler()();
    // Qt's own chooser: the same on every desktop, with a path box to type a folder into.
    QWidget* owner = lpbi->hwndOwner ? reinterpret_cast<QWidget*>(lpbi->hwndOwner) : nullptr;
    QFileDialog dlg(owner, lpbi->lpszTitle ? QString::fromUtf16(lpbi->lpszTitle) : QString());
    dlg.setOption(QFileDialog::DontUseNativeDialog, true);
    dlg.setOption(QFileDialog::ShowDirsOnly, true);
    dlg.setFileMode(QFileDialog::Directory);
    dlg.setAcceptMode(QFileDialog::AcceptOpen);
    dlg.setDirectory(QDir::homePath());
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList chosen = dlg.selectedFiles();
    if (chosen.isEmpty())
        return std::u16string();
    return QDir::toNativeSeparators(chosen.first()).toStdU16String();
}

} // namespace

PIDLIST_ABSOLUTE SHBrowseForFolderW(LPBROWSEINFOW lpbi)
{
    if (!lpbi)
        return nullptr;
    const std::optional<std::u16string> folder = AskForFolder(lpbi);
    if (!folder)
        return nullptr;
    return MakeItemList(*folder);
}

BOOL SHGetPathFromIDListW(PCIDLIST_ABSOLUTE pidl, LPWSTR pszPath)
{
    if (!pszPath)
        return FALSE;
    pszPath[0] = 0;
    if (!pidl)
        return FALSE;
    const auto* bytes = reinterpret_cast<const BYTE*>(pidl);
    WORD cb = 0;
    std::memcpy(&cb, bytes, sizeof cb);
    if (cb <= sizeof(WORD) + sizeof(char16_t))
        return FALSE; // no item, or an item without a path
    const std::size_t units = (cb - sizeof(WORD)) / sizeof(char16_t) - 1;
    if (units >= static_cast<std::size_t>(MAX_PATH))
        return FALSE;
    std::memcpy(pszPath, bytes + sizeof(WORD), (units + 1) * sizeof(char16_t));
    return TRUE;
}

HRESULT SHGetMalloc(IMalloc** ppMalloc)
{
    if (!ppMalloc)
        return E_INVALIDARG;
    Allocator().AddRef();
    *ppMalloc = &Allocator();
    return S_OK;
}

void KsSetFolderChooserHandler(KsFolderChooserHandler handler) { ChooserHandler() = std::move(handler); }
