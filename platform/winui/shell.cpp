#include "shell.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileIconProvider>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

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

// The folder tree from "/" with the home folder selected, and a path line to type a folder into.
// Built from plain widgets so that nothing is remembered between runs: no history, no last
// folder, no settings file.
std::optional<std::u16string> RunFolderChooser(QWidget* owner, const QString& title)
{
    // The model outlives the dialog's views; its reading thread ends with it. The widgets' icon
    // provider falls back to the style's folder icon where the desktop has no icon theme.
    QFileIconProvider icons;
    QFileSystemModel model;
    model.setIconProvider(&icons);
    model.setFilter(QDir::AllDirs | QDir::NoDotAndDotDot);
    model.setRootPath(QStringLiteral("/"));

    QDialog dlg(owner);
    dlg.setObjectName(QStringLiteral("ksFolderChooser"));
    dlg.setWindowTitle(title);
    dlg.resize(420, 460);

    auto* tree = new QTreeView(&dlg);
    tree->setObjectName(QStringLiteral("ksFolderTree"));
    tree->setModel(&model);
    for (int c = 1; c < model.columnCount(); ++c)
        tree->hideColumn(c);
    tree->setHeaderHidden(true);
    tree->setAnimated(false);
    tree->sortByColumn(0, Qt::AscendingOrder);

    auto* path = new QLineEdit(&dlg);
    path->setObjectName(QStringLiteral("ksFolderPath"));
    auto* label = new QLabel(QStringLiteral("&Folder:"), &dlg);
    label->setBuddy(path);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dlg);
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dlg, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dlg, &QDialog::reject);

    auto* pathRow = new QHBoxLayout;
    pathRow->addWidget(label);
    pathRow->addWidget(path, 1);
    auto* layout = new QVBoxLayout(&dlg);
    layout->addWidget(tree, 1);
    layout->addLayout(pathRow);
    layout->addWidget(buttons);

    QObject::connect(tree->selectionModel(), &QItemSelectionModel::currentChanged, &dlg,
                     [&model, path](const QModelIndex& current) {
                         if (current.isValid())
                             path->setText(QDir::toNativeSeparators(model.filePath(current)));
                     });
    const QModelIndex home = model.index(QDir::homePath());
    tree->setCurrentIndex(home);
    tree->scrollTo(home, QAbstractItemView::PositionAtCenter);
    // Folders are read in the background, and the model sorts what came in later, on a timer of
    // its own, which moves the home folder down past the folders that sort before its ancestors.
    // Each folder's reading ends with directoryLoaded: settle the order there (a sort with nothing
    // new is a no-op), then scroll, so that no later sort is left to move the home folder.
    const QString homePath = model.filePath(home);
    QObject::connect(&model, &QFileSystemModel::directoryLoaded, tree, [tree, &model, homePath](const QString& loaded) {
        const QModelIndex current = tree->currentIndex();
        if (!current.isValid() || model.filePath(current) != homePath ||
            !(homePath == loaded || homePath.startsWith(loaded.endsWith(u'/') ? loaded : loaded + u'/')))
            return;
        model.sort(0, Qt::AscendingOrder);
        tree->scrollTo(tree->currentIndex(), QAbstractItemView::PositionAtCenter);
    });

    path->setFocus();
    if (dlg.exec() != QDialog::Accepted)
        return std::nullopt;
    // The path line decides; a name that is not absolute is taken inside the folder selected in
    // the tree. Anything but an existing folder is a choice without a file-system path.
    const QString typed = QDir::fromNativeSeparators(path->text());
    if (typed.isEmpty())
        return std::u16string();
    const QModelIndex current = tree->currentIndex();
    const QDir base(current.isValid() ? model.filePath(current) : QDir::homePath());
    const QFileInfo chosen(base.absoluteFilePath(typed));
    if (!chosen.isDir())
        return std::u16string();
    return QDir::toNativeSeparators(QDir::cleanPath(chosen.absoluteFilePath())).toStdU16String();
}

std::optional<std::u16string> AskForFolder(const LPBROWSEINFOW lpbi)
{
    if (ChooserHandler())
        return ChooserHandler()();
    QWidget* owner = lpbi->hwndOwner ? reinterpret_cast<QWidget*>(lpbi->hwndOwner) : nullptr;
    return RunFolderChooser(owner, lpbi->lpszTitle ? QString::fromUtf16(lpbi->lpszTitle) : QString());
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
