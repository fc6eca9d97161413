// Qt side of the grid control: the table model over the row store, the sort/filter proxy, the
// header that carries the filter bar, and the state behind CBCGPGridCtrl.
#pragma once

#include <QAbstractTableModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QPointer>
#include <QAbstractProxyModel>
#include <QString>
#include <QTableView>
#include <QToolButton>

#include <memory>
#include <vector>

#include "gridctrl.h"

namespace bcg_grid {

// Folds A-Z to a-z and leaves every other code unit alone.
inline char16_t foldAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? char16_t(c + 32) : c; }
QString foldAscii(const QString& s);
// True when the already folded needle occurs in the haystack folded A-Z (folded on the fly).
bool containsFolded(const QString& haystack, const QString& foldedNeedle);
bool containsExact(const QString& haystack, const QString& needle);

class GridModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit GridModel(CBCGPGridCtrl::Impl& d, QObject* parent) : QAbstractTableModel(parent), m_d(d) {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    // The grid is read-only: nothing edits, pastes or drops into it.
    bool setData(const QModelIndex&, const QVariant&, int = Qt::EditRole) override { return false; }
    bool setHeaderData(int, Qt::Orientation, const QVariant&, int = Qt::EditRole) override { return false; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }
    bool canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const override { return false; }
    bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override { return false; }

    // Announces rows appended to the store since the last call, as one insertion.
    void commitPendingRows();
    void cellChanged(int row, int column);
    void beginColumnInsert(int pos) { beginInsertColumns(QModelIndex(), pos, pos); }
    void endColumnInsert() { endInsertColumns(); }

private:
    CBCGPGridCtrl::Impl& m_d;
};

// The displayed rows: the source rows the filter rule keeps, in the current sort order. The full
// sorted order is kept, so a filter change is one pass over the rows and never a sort.
class GridProxy final : public QAbstractProxyModel {
    Q_OBJECT
public:
    GridProxy(CBCGPGridCtrl::Impl& d, QObject* parent) : QAbstractProxyModel(parent), m_d(d) {}

    void setSourceModel(QAbstractItemModel* source) override;
    QModelIndex index(int row, int column, const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex parent(const QModelIndex&) const override { return {}; }
    QModelIndex sibling(int row, int column, const QModelIndex& idx) const override { return index(row, column, idx.parent()); }
    bool hasChildren(const QModelIndex& parent = QModelIndex()) const override { return !parent.isValid() && rowCount() > 0; }
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QModelIndex mapToSource(const QModelIndex& proxyIndex) const override;
    QModelIndex mapFromSource(const QModelIndex& sourceIndex) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    bool setData(const QModelIndex&, const QVariant&, int = Qt::EditRole) override { return false; }
    bool setHeaderData(int, Qt::Orientation, const QVariant&, int = Qt::EditRole) override { return false; }
    Qt::DropActions supportedDropActions() const override { return Qt::IgnoreAction; }
    bool canDropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) const override { return false; }
    bool dropMimeData(const QMimeData*, Qt::DropAction, int, int, const QModelIndex&) override { return false; }
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

    // Asks the filter rule again for every row.
    void refilter();
    // Source row shown at a display row.
    int sourceRow(int proxyRow) const { return m_visible[static_cast<size_t>(proxyRow)]; }

private:
    bool lessThan(int left, int right) const;
    void rebuildOrder();
    // Replaces the shown rows in one layout change (taking the vector's contents); persistent
    // indexes follow their rows.
    void setVisible(std::vector<int>& visible);
    void onRowsInserted(int first, int last);
    void onDataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight);

    CBCGPGridCtrl::Impl& m_d;
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    std::vector<int> m_order;   // every source row in sort order
    std::vector<int> m_visible; // display row -> source row
    std::vector<int> m_shownAt; // source row -> display row, -1 when hidden
    std::vector<int> m_next;    // scratch: the rows about to be shown
    std::vector<char> m_hidden; // scratch: the rule's answer per source row
};

// Horizontal header with a strip of filter boxes below its sections.
class GridHeader final : public QHeaderView {
    Q_OBJECT
public:
    GridHeader(CBCGPGridCtrl::Impl& d, QWidget* parent);
    void setFilterHeight(int h);
    int filterHeight() const { return m_filterHeight; }
    QSize sizeHint() const override;

protected:
    void updateGeometries() override;

private:
    CBCGPGridCtrl::Impl& m_d;
    int m_filterHeight = 0;
};

class GridView final : public QTableView {
    Q_OBJECT
public:
    GridView(CBCGPGridCtrl::Impl& d, QWidget* parent) : QTableView(parent), m_d(d) {}
    void relayout() { updateGeometries(); }

protected:
    void updateGeometries() override;

private:
    CBCGPGridCtrl::Impl& m_d;
};

} // namespace bcg_grid

class CBCGPGridCtrl::Impl {
public:
    explicit Impl(CBCGPGridCtrl& grid);
    ~Impl();

    struct Column {
        CString name;
        int width = 0;
    };

    CBCGPGridCtrl& grid;
    std::vector<Column> columns;
    std::vector<std::unique_ptr<CBCGPGridRow>> rows;
    int committedRows = 0; // rows the model has announced to the view

    bool readOnly = false;
    bool filterBarEnabled = false;
    bool ignoreCase = true;
    bool allColumns = true;
    QString prompt;
    std::vector<QString> filters; // per column, folded when case is ignored; empty = no filter

    // Stand-in for the registered layout message: one queued pass while the flag is set.
    bool layoutPending = false;
    int layoutPassesPosted = 0;
    int layoutPassesRun = 0;
    std::unique_ptr<QObject> poster;

    QPointer<QWidget> container;
    QPointer<bcg_grid::GridView> view;
    QPointer<bcg_grid::GridModel> model;
    QPointer<bcg_grid::GridProxy> proxy;
    QPointer<bcg_grid::GridHeader> header;
    QPointer<QToolButton> clearButton;
    std::vector<QPointer<QLineEdit>> edits;
    bool clearing = false;
    bool tabStop = true;

    void buildWidgets(QWidget* parent);
    void postLayoutPass();
    void runLayoutPass();
    void adjustLayout();
    void rebuildFilterBar();
    void insertFilterBox(int column);
    void applyFocusPolicy();
    void placeFilterBar();
    void onFilterEdited(int column, const QString& text);
    void clearAllFilters();
    void refilter();
    void cellChanged(const CBCGPGridRow* row, int column);

    // For tests.
    QTableView* tableView() const { return view; }
    QAbstractProxyModel* proxyModel() const { return proxy; }
    QAbstractItemModel* sourceModel() const { return model; }
    QLineEdit* filterEdit(int column) const
    {
        return column >= 0 && column < static_cast<int>(edits.size()) ? edits[column].data() : nullptr;
    }
    QToolButton* clearFiltersButton() const { return clearButton; }
    const QString& filterText(int column) const { return filters.at(column); }
};
