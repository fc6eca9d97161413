/*
 * Implements the grid's cells, rows and control on top of an Impl object that holds the columns,
 * filter texts, owned rows and Qt widgets. A cell keeps its VARIANT plus a display label built
 * once by makeLabel; a text cell keeps only the label and builds its BSTR lazily in MakeTextValue.
 * When a cell in a row that belongs to a grid changes, SetValue tells the Impl which column
 * changed, so sorting and filtering stay current. CreateRow makes a free row, and AddRow gives it
 * to the grid's row vector with the next index. Column inserts keep columns and filters the same
 * length and bracket the change with the model's begin and end calls.
 */
#include "gridctrl.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>

#include "mfc/dialog_p.h"
#include "grid_impl.h"

namespace {

// A function-local static, so the fallback text is built once and every failed date label shares
// it.
const QString& invalidDateText()
{
    static const QString text = QStringLiteral("Invalid DateTime");
    return text;
}

// The display text is made once here, so painting, sorting, filtering and export never convert.
QString makeLabel(const VARIANT& v)
{
    switch (v.vt) {
    case VT_BSTR:
        // A null BSTR gives an empty label; the length comes from SysStringLen, so embedded null
        // characters are kept.
        return v.bstrVal ? QStringView(v.bstrVal, SysStringLen(v.bstrVal)).toString() : QString();
    case VT_DATE: {
        BSTR text = nullptr;
        // Formatted with the user's default locale; the returned BSTR is owned here and freed on
        // both paths.
        if (SUCCEEDED(VarBstrFromDate(v.date, LOCALE_USER_DEFAULT, 0, &text)) && text) {
            QString s = QStringView(text, SysStringLen(text)).toString();
            SysFreeString(text);
            return s;
        }
        // SysFreeString does nothing for null, so this is harmless when the conversion set no
        // string.
        SysFreeString(text);
        return invalidDateText();
    }
    case VT_I2:
        return QString::number(v.iVal);
    case VT_I4:
        return QString::number(v.lVal);
    case VT_I8:
        return QString::number(v.llVal);
    case VT_R8:
        // QString::number uses format 'g' with precision 6 here, so 1234567.0 shows as
        // 1.23457e+06.
        return QString::number(v.dblVal);
    default:
        // Any other kind, such as VT_BOOL or VT_R4, gets an empty label.
        return QString();
    }
}

} // namespace

// ---- CBCGPGridItem ----

CBCGPGridItem::CBCGPGridItem() { VariantInit(&m_value); }

// VariantClear frees whatever the value owns; a text cell whose BSTR was never made holds a null
// bstrVal here.
CBCGPGridItem::~CBCGPGridItem() { VariantClear(&m_value); }

void CBCGPGridItem::SetValue(const VARIANT& varValue, BOOL)
{
    // Once a cell holds a value, a VARIANT of another kind is dropped silently: a VT_I4 cell
    // ignores both a VT_BSTR and a VT_EMPTY.
    if (m_value.vt != VT_EMPTY && varValue.vt != m_value.vt)
        return;
    // A null BSTR takes the other branch and is stored as a copied VT_BSTR with an empty label.
    if (varValue.vt == VT_BSTR && varValue.bstrVal) {
        // Kept once, as the label; GetValue makes the BSTR if it is ever asked for.
        QString label = makeLabel(varValue);
        // The old value is cleared first; bstrVal stays null and m_textInLabel marks that GetValue
        // must build it from the label.
        VariantClear(&m_value);
        m_value.vt = VT_BSTR;
        m_value.bstrVal = nullptr;
        m_textInLabel = true;
        m_label = CString(label);
    } else {
        // The copy goes into a temporary, so a failed VariantCopy leaves the old value and label
        // untouched.
        VARIANT copy;
        VariantInit(&copy);
        if (FAILED(VariantCopy(&copy, &varValue)))
            return; // out of memory: the cell keeps its value
        QString label = makeLabel(copy);
        VariantClear(&m_value);
        // A plain struct assignment moves ownership of the copy's resources into m_value; the
        // temporary is not cleared afterwards.
        m_value = copy;
        m_textInLabel = false;
        m_label = CString(label);
    }
    // The model is told even without a redraw request, so sorting and filtering stay current.
    if (m_pRow && m_pRow->GetOwnerList())
        m_pRow->GetOwnerList()->impl()->cellChanged(m_pRow, static_cast<int>(this - m_pRow->GetItem(0)));
}

void CBCGPGridItem::MakeTextValue() const
{
    // Built from the label's length rather than a terminator; on success the value is an ordinary
    // VT_BSTR that the destructor frees.
    const BSTR text = SysAllocStringLen(m_label.GetString(), static_cast<UINT>(m_label.GetLength()));
    if (!text)
        return; // out of memory: asked again next time
    // m_value and m_textInLabel are mutable, which lets the const GetValue fill in the BSTR.
    m_value.bstrVal = text;
    m_textInLabel = false;
}

// ---- CBCGPGridRow ----

CBCGPGridRow::CBCGPGridRow(int nItems)
    : m_items(std::make_unique<CBCGPGridItem[]>(static_cast<size_t>(std::max(nItems, 0)))),
      m_nItems(std::max(nItems, 0))
{
    // Each cell gets a pointer back to its row so SetValue can reach the grid; a negative count
    // gives zero cells.
    for (int i = 0; i < m_nItems; ++i)
        m_items[i].m_pRow = this;
}

// Defaulted: the array owner destroys each cell, and each cell clears its own VARIANT.
CBCGPGridRow::~CBCGPGridRow() = default;

// ---- CBCGPGridCtrl ----

CBCGPGridCtrl::CBCGPGridCtrl() : m_impl(std::make_unique<Impl>(*this)) {}

CBCGPGridCtrl::~CBCGPGridCtrl()
{
    // Widgets go first: the proxy calls back into this object while it lives.
    delete m_impl->container.data();
    // Cleared because the widget it pointed at was just deleted.
    m_pWidget = nullptr;
}

BOOL CBCGPGridCtrl::Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID)
{
    // A second Create fails and leaves the existing widgets alone.
    if (m_impl->container)
        return FALSE;
    m_impl->buildWidgets(pParentWnd ? pParentWnd->widget() : nullptr);
    QWidget* w = m_impl->container;
    AttachWidget(w, static_cast<int>(nID));
    w->setObjectName(QString::number(nID));
    w->setProperty("ctrlId", static_cast<int>(nID));
    w->setProperty(ks::kStyleProperty, static_cast<uint>(dwStyle));
    // RECT holds edges, turned into size here: {10, 20, 110, 70} gives a 100 by 50 widget at (10,
    // 20).
    w->setGeometry(rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top);
    if (!(dwStyle & WS_BORDER))
        m_impl->view->setFrameShape(QFrame::NoFrame);
    m_impl->tabStop = (dwStyle & WS_TABSTOP) != 0;
    m_impl->applyFocusPolicy();
    if (dwStyle & WS_DISABLED)
        w->setEnabled(false);
    if (dwStyle & WS_VISIBLE)
        w->show();
    m_impl->adjustLayout();
    return TRUE;
}

int CBCGPGridCtrl::InsertColumn(int nPos, const WCHAR* lpszColumn, int nWidth, int)
{
    Impl& d = *m_impl;
    const int count = static_cast<int>(d.columns.size());
    // An out-of-range position, -1 included, appends: with 3 columns, nPos 7 becomes 3.
    if (nPos < 0 || nPos > count)
        nPos = count;
    if (d.model)
        d.model->beginColumnInsert(nPos);
    // Columns and filters grow at the same position, between the model's begin and end calls.
    d.columns.insert(d.columns.begin() + nPos, Impl::Column{CString(lpszColumn), nWidth});
    d.filters.insert(d.filters.begin() + nPos, QString());
    if (d.model)
        d.model->endColumnInsert();
    if (d.header)
        d.header->resizeSection(nPos, nWidth);
    d.insertFilterBox(nPos);
    d.placeFilterBar();
    return nPos;
}

int CBCGPGridCtrl::GetColumnCount() const { return static_cast<int>(m_impl->columns.size()); }

CString CBCGPGridCtrl::GetColumnName(int nColumn) const
{
    if (nColumn < 0 || nColumn >= GetColumnCount())
        return CString();
    return m_impl->columns[nColumn].name;
}

void CBCGPGridCtrl::SetReadOnly(BOOL bReadOnly) { m_impl->readOnly = bReadOnly != FALSE; }

BOOL CBCGPGridCtrl::IsReadOnly() const { return m_impl->readOnly ? TRUE : FALSE; }

void CBCGPGridCtrl::EnableFilterBar(BOOL bEnable, const WCHAR* lpszPrompt, BOOL bIgnoreCase, BOOL bAllColumns,
                                    BOOL bAdjustLayout)
{
    Impl& d = *m_impl;
    d.filterBarEnabled = bEnable != FALSE;
    // A null prompt becomes empty text.
    d.prompt = lpszPrompt ? QString::fromUtf16(lpszPrompt) : QString();
    d.ignoreCase = bIgnoreCase != FALSE;
    d.allColumns = bAllColumns != FALSE;
    // Every filter text is reset to empty, one per column, before the bar is rebuilt and the rows
    // are filtered again.
    d.filters.assign(d.columns.size(), QString());
    d.rebuildFilterBar();
    d.refilter();
    if (bAdjustLayout)
        d.adjustLayout();
}

BOOL CBCGPGridCtrl::IsFilterBarEnabled() const { return m_impl->filterBarEnabled ? TRUE : FALSE; }

void CBCGPGridCtrl::AdjustLayout() { m_impl->adjustLayout(); }

// The caller owns the row until AddRow takes it.
CBCGPGridRow* CBCGPGridCtrl::CreateRow(int nColumns) { return new CBCGPGridRow(nColumns); }

int CBCGPGridCtrl::AddRow(CBCGPGridRow* pRow, BOOL bRedraw)
{
    if (!pRow)
        return -1;
    // A row already in a grid, this or another, is not added again; its existing index is
    // returned.
    if (pRow->m_pGrid)
        return pRow->m_nIndex;
    Impl& d = *m_impl;
    // Indexes follow insertion order: the first row gets 0, the next 1.
    pRow->m_nIndex = static_cast<int>(d.rows.size());
    pRow->m_pGrid = this;
    d.rows.emplace_back(pRow);
    // The model hears of new rows in the layout pass, so a burst becomes one insertion.
    if (bRedraw)
        d.postLayoutPass();
    return pRow->m_nIndex;
}

int CBCGPGridCtrl::GetRowCount() const { return static_cast<int>(m_impl->rows.size()); }

CBCGPGridRow* CBCGPGridCtrl::GetRow(int nIndex) const
{
    if (nIndex < 0 || nIndex >= GetRowCount())
        return nullptr;
    return m_impl->rows[static_cast<size_t>(nIndex)].get();
}

BOOL CBCGPGridCtrl::IsRowHiddenByFilter(const CBCGPGridRow* pRow) const
{
    const Impl& d = *m_impl;
    // A null row, or any row while the bar is off, is never hidden.
    if (!pRow || !d.filterBarEnabled)
        return FALSE;
    const int n = static_cast<int>(d.filters.size());
    // All non-empty filters must match: filters {"ab", ""} hide a row whose first label is "xyz",
    // whatever its second.
    for (int col = 0; col < n; ++col) {
        const QString& filter = d.filters[static_cast<size_t>(col)];
        if (filter.isEmpty())
            continue;
        const CBCGPGridItem* item = pRow->GetItem(col);
        // Columns past the row's cell count are skipped, so their filters never hide a short row.
        if (!item)
            continue;
        const QString& text = item->GetLabel().qt();
        const bool found = d.ignoreCase ? bcg_grid::containsFolded(text, filter) : bcg_grid::containsExact(text, filter);
        if (!found)
            return TRUE;
    }
    return FALSE;
}
