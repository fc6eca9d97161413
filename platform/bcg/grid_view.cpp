#include <QItemSelectionModel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

#include "grid_impl.h"

namespace bcg_grid {

// Works on a copy, because `data()` gives writable storage; code units outside A-Z stay as they
// are, so "ÄBc" becomes "Äbc".
QString foldAscii(const QString& s)
{
    QString out = s;
    char16_t* p = reinterpret_cast<char16_t*>(out.data());
    for (qsizetype i = 0; i < out.size(); ++i)
        p[i] = foldAscii(p[i]);
    return out;
}

bool containsFolded(const QString& haystack, const QString& foldedNeedle)
{
    const qsizetype n = haystack.size();
    const qsizetype m = foldedNeedle.size();
    // An empty needle matches any text, so an empty filter keeps every row.
    if (m == 0)
        return true;
    if (m > n)
        return false;
    const auto* h = reinterpret_cast<const char16_t*>(haystack.constData());
    const auto* f = reinterpret_cast<const char16_t*>(foldedNeedle.constData());
    // The scan stops at the last start position where the whole needle still fits. For example,
    // "Alpha" with needle "ph" matches at position 2.
    for (qsizetype i = 0; i + m <= n; ++i) {
        if (foldAscii(h[i]) != f[0])
            continue;
        qsizetype j = 1;
        while (j < m && foldAscii(h[i + j]) == f[j])
            ++j;
        if (j == m)
            return true;
    }
    return false;
}

bool containsExact(const QString& haystack, const QString& needle)
{
    return haystack.contains(needle, Qt::CaseSensitive);
}

// ---- model ----

int GridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : m_d.committedRows; }

int GridModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_d.columns.size());
}

QVariant GridModel::data(const QModelIndex& index, int role) const
{
    // Rows that are in the store but not yet committed stay blank here, which keeps data() in line
    // with rowCount().
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= m_d.committedRows)
        return {};
    // A row without an item in this column shows an empty cell.
    const CBCGPGridItem* item = m_d.rows[static_cast<size_t>(index.row())]->GetItem(index.column());
    return item ? QVariant(item->GetLabel().qt()) : QVariant();
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headers stay blank: they only frame the clear button.
    if (orientation != Qt::Horizontal || section < 0 || section >= static_cast<int>(m_d.columns.size()))
        return {};
    if (role == Qt::DisplayRole)
        return m_d.columns[static_cast<size_t>(section)].name.qt();
    // Makes the first click on a header sort ascending.
    if (role == Qt::InitialSortOrderRole)
        return static_cast<int>(Qt::AscendingOrder);
    return {};
}

Qt::ItemFlags GridModel::flags(const QModelIndex& index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    // The item has no editable flag, which keeps the grid read-only.
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
}

void GridModel::commitPendingRows()
{
    const int total = static_cast<int>(m_d.rows.size());
    if (total <= m_d.committedRows)
        return;
    // With 10 rows committed and 13 stored, this is a single insertion of rows 10 to 12. The count
    // is raised before endInsertRows, so listeners already see 13 rows.
    beginInsertRows(QModelIndex(), m_d.committedRows, total - 1);
    m_d.committedRows = total;
    endInsertRows();
}

void GridModel::cellChanged(int row, int column)
{
    // Cells in rows that are not yet committed are skipped; the later insertion shows their
    // current text anyway.
    if (row < m_d.committedRows && column < columnCount()) {
        const QModelIndex i = index(row, column);
        emit dataChanged(i, i, {Qt::DisplayRole});
    }
}

// ---- proxy ----

namespace {

// Empty cells first, then dates by their value, then everything else by its text.
int sortRank(const CBCGPGridItem* item)
{
    if (!item)
        return 0;
    // VT_EMPTY and VT_NULL rank with a missing item, so all of them sort first.
    switch (item->GetValueType()) {
    case VT_EMPTY:
    case VT_NULL:
        return 0;
    case VT_DATE:
        return 1;
    default:
        return 2;
    }
}

} // namespace

namespace {

// The same order as QString::compare(a, b, Qt::CaseInsensitive): folded code units in turn, then
// the shorter first. Units below 0x80 fold by A-Z alone, so only a text with other units before
// the first difference needs the full folding.
int compareIgnoringCase(const QString& a, const QString& b)
{
    const auto* pa = reinterpret_cast<const char16_t*>(a.constData());
    const auto* pb = reinterpret_cast<const char16_t*>(b.constData());
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t ca = pa[i];
        const char16_t cb = pb[i];
        if (ca == cb)
            continue;
        // `(ca | cb) >= 0x80` holds when either unit is outside ASCII. The whole strings then go
        // to Qt's full case folding.
        if ((ca | cb) >= 0x80)
            return QString::compare(a, b, Qt::CaseInsensitive);
        const char16_t fa = foldAscii(ca);
        const char16_t fb = foldAscii(cb);
        // 'B' against 'a' compares as 'b' against 'a', so "Banana" sorts after "apple".
        if (fa != fb)
            return fa < fb ? -1 : 1;
    }
    // When one text is a prefix of the other, the shorter comes first: "ab" before "abc".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

} // namespace

bool GridProxy::lessThan(int left, int right) const
{
    const CBCGPGridItem* a = m_d.rows[static_cast<size_t>(left)]->GetItem(m_sortColumn);
    const CBCGPGridItem* b = m_d.rows[static_cast<size_t>(right)]->GetItem(m_sortColumn);
    const int ra = sortRank(a);
    const int rb = sortRank(b);
    if (ra != rb)
        return ra < rb;
    // Two empty cells count as equal, so stable_sort keeps them in insertion order.
    if (ra == 0)
        return false;
    if (ra == 1)
        return a->GetValue().date < b->GetValue().date;
    const QString& ta = a->GetLabel().qt();
    const QString& tb = b->GetLabel().qt();
    const int c = compareIgnoringCase(ta, tb);
    if (c != 0)
        return c < 0;
    // Texts that are equal apart from case fall back to the exact code-unit order, so "A" (0x41)
    // sorts before "a" and the order stays fixed.
    return ta < tb;
}

void GridProxy::setSourceModel(QAbstractItemModel* source)
{
    // The whole mapping is rebuilt, so the change is wrapped in a model reset.
    beginResetModel();
    // Drops every connection from the old source so its signals stop reaching this proxy.
    if (sourceModel())
        disconnect(sourceModel(), nullptr, this, nullptr);
    QAbstractProxyModel::setSourceModel(source);
    if (source) {
        connect(source, &QAbstractItemModel::rowsInserted, this,
                [this](const QModelIndex&, int first, int last) { onRowsInserted(first, last); });
        connect(source, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex& tl, const QModelIndex& br) { onDataChanged(tl, br); });
        // Columns are never filtered, so the source's column insertions are passed on unchanged.
        connect(source, &QAbstractItemModel::columnsAboutToBeInserted, this,
                [this](const QModelIndex&, int first, int last) { beginInsertColumns(QModelIndex(), first, last); });
        connect(source, &QAbstractItemModel::columnsInserted, this, [this] { endInsertColumns(); });
    }
    rebuildOrder();
    const int n = static_cast<int>(m_order.size());
    m_visible.clear();
    m_shownAt.assign(static_cast<size_t>(n), -1);
    // Walks the sorted order so that m_visible comes out sorted, and m_shownAt is filled as its
    // reverse.
    for (int r : m_order)
        if (!m_d.grid.IsRowHiddenByFilter(m_d.rows[static_cast<size_t>(r)].get())) {
            m_shownAt[static_cast<size_t>(r)] = static_cast<int>(m_visible.size());
            m_visible.push_back(r);
        }
    endResetModel();
}

QModelIndex GridProxy::index(int row, int column, const QModelIndex& parent) const
{
    // A flat table, so only top-level cells inside the current counts get an index.
    if (parent.isValid() || row < 0 || row >= rowCount() || column < 0 || column >= columnCount())
        return {};
    return createIndex(row, column);
}

int GridProxy::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_visible.size());
}

int GridProxy::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() || !sourceModel() ? 0 : sourceModel()->columnCount();
}

QModelIndex GridProxy::mapToSource(const QModelIndex& proxyIndex) const
{
    if (!proxyIndex.isValid() || !sourceModel() || proxyIndex.row() >= rowCount())
        return {};
    return sourceModel()->index(sourceRow(proxyIndex.row()), proxyIndex.column());
}

QModelIndex GridProxy::mapFromSource(const QModelIndex& sourceIndex) const
{
    // A source row past m_shownAt (inserted but not yet handled) has no display row.
    if (!sourceIndex.isValid() || sourceIndex.row() >= static_cast<int>(m_shownAt.size()))
        return {};
    const int row = m_shownAt[static_cast<size_t>(sourceIndex.row())];
    return row < 0 ? QModelIndex() : createIndex(row, sourceIndex.column());
}

QVariant GridProxy::data(const QModelIndex& index, int role) const
{
    return sourceModel() ? sourceModel()->data(mapToSource(index), role) : QVariant();
}

QVariant GridProxy::headerData(int section, Qt::Orientation orientation, int role) const
{
    return sourceModel() ? sourceModel()->headerData(section, orientation, role) : QVariant();
}

Qt::ItemFlags GridProxy::flags(const QModelIndex& index) const
{
    return sourceModel() ? sourceModel()->flags(mapToSource(index)) : Qt::NoItemFlags;
}

void GridProxy::rebuildOrder()
{
    // Without a sort column, ascending is the row order and descending is its reverse: rows 0, 1
    // and 2 become 2, 1 and 0.
    const int n = sourceModel() ? sourceModel()->rowCount() : 0;
    m_order.resize(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        m_order[static_cast<size_t>(i)] = i;
    if (m_sortColumn >= 0) {
        // Stable from the row order, so equal cells keep the order they were added in.
        if (m_sortOrder == Qt::AscendingOrder)
            std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return lessThan(a, b); });
        else
            std::stable_sort(m_order.begin(), m_order.end(), [this](int a, int b) { return lessThan(b, a); });
    } else if (m_sortOrder == Qt::DescendingOrder) {
        std::reverse(m_order.begin(), m_order.end());
    }
}

void GridProxy::sort(int column, Qt::SortOrder order)
{
    // An out-of-range column, such as the -1 of a cleared sort indicator, means unsorted.
    m_sortColumn = column >= 0 && column < columnCount() ? column : -1;
    m_sortOrder = order;
    rebuildOrder();
    // The rule has not changed: the rows shown stay, only their order follows.
    m_next.clear();
    m_next.reserve(m_visible.size());
    for (int r : m_order)
        if (r < static_cast<int>(m_shownAt.size()) && m_shownAt[static_cast<size_t>(r)] >= 0)
            m_next.push_back(r);
    setVisible(m_next);
}

void GridProxy::refilter()
{
    const auto& rows = m_d.rows;
    const size_t n = m_order.size();
    // Scratch buffers are kept: fresh ones this size would come from the kernel page by page.
    m_next.clear();
    m_next.reserve(n);
    // In plain row order the rule is asked row by row and the kept rows are already in display
    // order, so m_hidden is not needed.
    if (m_sortColumn < 0 && m_sortOrder == Qt::AscendingOrder) {
        for (size_t r = 0; r < n; ++r)
            if (!m_d.grid.IsRowHiddenByFilter(rows[r].get()))
                m_next.push_back(static_cast<int>(r));
    } else {
        // Asked in row order, which is also the order the rows lie in memory.
        m_hidden.resize(n);
        for (size_t r = 0; r < n; ++r)
            m_hidden[r] = m_d.grid.IsRowHiddenByFilter(rows[r].get()) ? 1 : 0;
        // The sorted order is walked second, taking the rows the first pass kept.
        for (int r : m_order)
            if (!m_hidden[static_cast<size_t>(r)])
                m_next.push_back(r);
    }
    setVisible(m_next);
}

void GridProxy::setVisible(std::vector<int>& visible)
{
    // Nothing to tell the view when the same rows stay in the same order.
    if (visible == m_visible && m_shownAt.size() == m_order.size())
        return;
    // A single layout change. Persistent indexes (selection, current cell) are saved as source
    // rows before the swap and mapped back after it, and rows now hidden get an invalid index.
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const QModelIndexList from = persistentIndexList();
    std::vector<int> sources;
    sources.reserve(static_cast<size_t>(from.size()));
    for (const QModelIndex& i : from)
        sources.push_back(i.row() < rowCount() ? sourceRow(i.row()) : -1);
    // Swapping hands the old display rows back to the caller's vector, which is reused as scratch
    // next time.
    m_visible.swap(visible);
    m_shownAt.assign(m_order.size(), -1);
    for (size_t i = 0; i < m_visible.size(); ++i)
        m_shownAt[static_cast<size_t>(m_visible[i])] = static_cast<int>(i);
    QModelIndexList to;
    to.reserve(from.size());
    for (qsizetype k = 0; k < from.size(); ++k) {
        const int src = sources[static_cast<size_t>(k)];
        const int row = src >= 0 ? m_shownAt[static_cast<size_t>(src)] : -1;
        to.append(row >= 0 ? createIndex(row, from[k].column()) : QModelIndex());
    }
    changePersistentIndexList(from, to);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void GridProxy::onRowsInserted(int first, int last)
{
    // The fast path applies only when the display is unsorted ascending and the new rows come
    // right after every known row; any other case rebuilds.
    if (m_sortColumn >= 0 || m_sortOrder == Qt::DescendingOrder || first != static_cast<int>(m_order.size())) {
        // New rows land anywhere in a sorted display: one new order and one layout change.
        rebuildOrder();
        refilter();
        return;
    }
    // Unsorted: the rows the rule keeps go to the end.
    std::vector<int> added;
    for (int r = first; r <= last; ++r) {
        m_order.push_back(r);
        m_shownAt.push_back(-1);
        if (!m_d.grid.IsRowHiddenByFilter(m_d.rows[static_cast<size_t>(r)].get()))
            added.push_back(r);
    }
    if (added.empty())
        return;
    const int at = static_cast<int>(m_visible.size());
    // With 5 rows shown and 2 of 3 new rows kept, this inserts display rows 5 and 6.
    beginInsertRows(QModelIndex(), at, at + static_cast<int>(added.size()) - 1);
    for (int r : added) {
        m_shownAt[static_cast<size_t>(r)] = static_cast<int>(m_visible.size());
        m_visible.push_back(r);
    }
    endInsertRows();
}

void GridProxy::onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight)
{
    if (!topLeft.isValid() || !bottomRight.isValid())
        return;
    // A change inside the sort column can move the row.
    bool relayout = m_sortColumn >= topLeft.column() && m_sortColumn <= bottomRight.column();
    for (int r = topLeft.row(); r <= bottomRight.row() && !relayout; ++r) {
        const bool shown = m_shownAt[static_cast<size_t>(r)] >= 0;
        // `shown == hidden` holds when the rule now disagrees with the display, because a shown
        // row is now hidden or a hidden row is now kept.
        relayout = shown == static_cast<bool>(m_d.grid.IsRowHiddenByFilter(m_d.rows[static_cast<size_t>(r)].get()));
    }
    if (relayout) {
        // The cell moved in the sort order or the rule now decides the row differently.
        if (m_sortColumn >= topLeft.column() && m_sortColumn <= bottomRight.column())
            rebuildOrder();
        refilter();
        return;
    }
    // When neither happens, only the shown rows are passed on at their display positions, and
    // hidden rows raise no signal.
    for (int r = topLeft.row(); r <= bottomRight.row(); ++r) {
        const int row = m_shownAt[static_cast<size_t>(r)];
        if (row >= 0)
            emit dataChanged(createIndex(row, topLeft.column()), createIndex(row, bottomRight.column()));
    }
}

// ---- header with the filter strip ----

GridHeader::GridHeader(CBCGPGridCtrl::Impl& d, QWidget* parent) : QHeaderView(Qt::Horizontal, parent), m_d(d)
{
    setSectionsClickable(true);
    setHighlightSections(false);
    setStretchLastSection(false);
    setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
}

void GridHeader::setFilterHeight(int h)
{
    if (h == m_filterHeight)
        return;
    m_filterHeight = h;
    // The sections keep the top; the filter boxes live in the margin below them.
    setViewportMargins(0, 0, 0, h);
    updateGeometry();
}

QSize GridHeader::sizeHint() const
{
    QSize s = QHeaderView::sizeHint();
    s.rheight() += m_filterHeight;
    return s;
}

void GridHeader::updateGeometries()
{
    // Sections may have moved or been resized, so the boxes are placed again after every geometry
    // pass of the header or the view.
    QHeaderView::updateGeometries();
    m_d.placeFilterBar();
}

void GridView::updateGeometries()
{
    QTableView::updateGeometries();
    m_d.placeFilterBar();
}

} // namespace bcg_grid

// ---- CBCGPGridCtrl::Impl ----

using namespace bcg_grid;

// `poster` is the context object for the queued layout call and for the lambda connections.
// Destroying it with Impl removes those connections.
CBCGPGridCtrl::Impl::Impl(CBCGPGridCtrl& g) : grid(g), poster(std::make_unique<QObject>()) {}

CBCGPGridCtrl::Impl::~Impl() = default;

namespace {

QIcon clearIcon()
{
    QPixmap pm(16, 16);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x40, 0x50, 0x70), 2.0, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(4.5, 4.5), QPointF(11.5, 11.5));
    p.drawLine(QPointF(11.5, 4.5), QPointF(4.5, 11.5));
    return QIcon(pm);
}

} // namespace

void CBCGPGridCtrl::Impl::buildWidgets(QWidget* parent)
{
    container = new QWidget(parent);
    auto* layout = new QVBoxLayout(container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    model = new GridModel(*this, container);
    // Rows added before the widgets exist count as committed at once, so the model starts with
    // them and announces no insertion.
    committedRows = static_cast<int>(rows.size());
    proxy = new GridProxy(*this, container);
    // The source is set after committedRows, so the proxy maps every existing row.
    proxy->setSourceModel(model);

    view = new GridView(*this, container);
    header = new GridHeader(*this, view);
    view->setHorizontalHeader(header);
    view->setModel(proxy);
    layout->addWidget(view);

    // Read-only: no editor, no drag and drop.
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setDragDropMode(QAbstractItemView::NoDragDrop);
    view->setDragEnabled(false);
    view->setAcceptDrops(false);
    view->viewport()->setAcceptDrops(false);
    view->setDropIndicatorShown(false);

    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::ExtendedSelection);
    view->setWordWrap(false);
    view->setCornerButtonEnabled(false);
    view->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    view->verticalHeader()->setMinimumSectionSize(1);
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);

    // Unsorted until the first header click, which sorts ascending.
    header->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);

    clearButton = new QToolButton(view);
    clearButton->setToolTip(QStringLiteral("Clear All Filters"));
    clearButton->setIcon(clearIcon());
    clearButton->setAutoRaise(true);
    clearButton->setFocusPolicy(Qt::NoFocus);
    clearButton->hide();
    // The clear button sits over the row-header column, so that column is kept at least as wide as
    // the button.
    view->verticalHeader()->setMinimumWidth(clearButton->sizeHint().width());
    QObject::connect(clearButton, &QToolButton::clicked, poster.get(), [this] { clearAllFilters(); });

    QObject::connect(view->horizontalScrollBar(), &QScrollBar::valueChanged, poster.get(), [this] { placeFilterBar(); });
    QObject::connect(header, &QHeaderView::sectionResized, poster.get(), [this] { placeFilterBar(); });

    for (size_t i = 0; i < columns.size(); ++i)
        header->resizeSection(static_cast<int>(i), columns[i].width);
    rebuildFilterBar();
}

void CBCGPGridCtrl::Impl::postLayoutPass()
{
    // Posting again while a pass is queued adds nothing, so any number of posts collapses into one
    // pass.
    if (layoutPending)
        return;
    layoutPending = true;
    ++layoutPassesPosted;
    QMetaObject::invokeMethod(poster.get(), [this] { runLayoutPass(); }, Qt::QueuedConnection);
}

void CBCGPGridCtrl::Impl::runLayoutPass()
{
    // The flag is cleared before the work, so a post made during adjustLayout queues a new pass.
    layoutPending = false;
    ++layoutPassesRun;
    adjustLayout();
}

void CBCGPGridCtrl::Impl::adjustLayout()
{
    // Rows are committed before the view lays out and the boxes are placed, so both see the final
    // row count.
    if (model)
        model->commitPendingRows();
    if (view)
        view->relayout();
    placeFilterBar();
}

void CBCGPGridCtrl::Impl::insertFilterBox(int column)
{
    // Boxes are made only with a header, an enabled filter bar and all-columns filtering. The
    // column must not be past the end of `edits`.
    if (!header || !filterBarEnabled || !allColumns)
        return;
    auto* edit = new QLineEdit(header);
    edit->setPlaceholderText(prompt);
    edit->setFrame(true);
    QObject::connect(edit, &QLineEdit::textChanged, poster.get(), [this, edit](const QString& text) {
        // The index is looked up when the signal arrives, so a box inserted before this one shifts
        // its column correctly.
        auto it = std::find(edits.begin(), edits.end(), edit);
        if (it != edits.end())
            onFilterEdited(static_cast<int>(it - edits.begin()), text);
    });
    edits.insert(edits.begin() + column, QPointer<QLineEdit>(edit));
    edit->show();
    applyFocusPolicy();
}

void CBCGPGridCtrl::Impl::applyFocusPolicy()
{
    // A grid created without the tab-stop style is reached by mouse only, never by Tab.
    const Qt::FocusPolicy policy = tabStop ? Qt::StrongFocus : Qt::ClickFocus;
    if (view)
        view->setFocusPolicy(policy);
    for (auto& e : edits)
        if (e)
            e->setFocusPolicy(policy);
}

void CBCGPGridCtrl::Impl::rebuildFilterBar()
{
    // Deleting through `data()` skips boxes that are already gone, since their pointers are null.
    for (auto& e : edits)
        delete e.data();
    edits.clear();
    if (!header)
        return;
    for (size_t i = 0; i < columns.size(); ++i)
        insertFilterBox(static_cast<int>(i));
    int h = 0;
    // The strip height is measured from a throwaway line edit in the header's font. A height of 0
    // hides both the strip and the clear button.
    if (filterBarEnabled) {
        QLineEdit probe;
        probe.setFont(header->font());
        h = probe.sizeHint().height();
    }
    header->setFilterHeight(h);
    if (view)
        view->relayout();
    placeFilterBar();
}

void CBCGPGridCtrl::Impl::placeFilterBar()
{
    if (!header || !view)
        return;
    const int h = header->filterHeight();
    // Just below the header sections, that is, inside the bottom margin.
    const int top = header->viewport()->geometry().bottom() + 1;
    const int x0 = header->viewport()->x();
    for (size_t i = 0; i < edits.size(); ++i) {
        QLineEdit* e = edits[i];
        if (!e)
            continue;
        const int col = static_cast<int>(i);
        // sectionViewportPosition follows horizontal scrolling, so each box stays under its
        // column.
        e->setGeometry(x0 + header->sectionViewportPosition(col), top, header->sectionSize(col), h);
        e->setVisible(h > 0 && !header->isSectionHidden(col));
    }
    if (clearButton) {
        if (h > 0) {
            const QRect vh = view->verticalHeader()->geometry();
            // The header's y is added because the button's parent is the view and not the header.
            clearButton->setGeometry(vh.x(), header->geometry().y() + top, vh.width(), h);
            clearButton->show();
            clearButton->raise();
        } else {
            clearButton->hide();
        }
    }
}

void CBCGPGridCtrl::Impl::onFilterEdited(int column, const QString& text)
{
    // While clearAllFilters empties the boxes, each box's textChanged is ignored here. Columns
    // without an entry in `filters` are ignored too.
    if (clearing || column < 0 || column >= static_cast<int>(filters.size()))
        return;
    QString filter = ignoreCase ? foldAscii(text) : text;
    // When case is ignored, typing "A" over "a" folds to the same filter, so nothing is done.
    if (filter == filters[static_cast<size_t>(column)])
        return;
    filters[static_cast<size_t>(column)] = filter;
    // The selection is cleared before the shown rows change.
    if (view && view->selectionModel())
        view->selectionModel()->clear();
    refilter();
}

void CBCGPGridCtrl::Impl::clearAllFilters()
{
    clearing = true;
    for (auto& e : edits)
        if (e)
            e->clear();
    clearing = false;
    // All filters are reset at once, followed by one refilter.
    std::fill(filters.begin(), filters.end(), QString());
    if (view && view->selectionModel())
        view->selectionModel()->clear();
    refilter();
    if (view)
        view->setFocus(Qt::OtherFocusReason);
}

void CBCGPGridCtrl::Impl::refilter()
{
    // Rows still waiting for the layout pass are filtered with the rest; the view lays itself
    // out again when the shown rows change.
    if (model)
        model->commitPendingRows();
    if (proxy)
        proxy->refilter();
}

void CBCGPGridCtrl::Impl::cellChanged(const CBCGPGridRow* row, int column)
{
    // The row's id is used as its source row in the model.
    if (model && row)
        model->cellChanged(row->GetRowId(), column);
}
