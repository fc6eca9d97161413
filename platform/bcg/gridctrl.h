// The UI kit's grid control: rows of VARIANT cells shown through Qt model/view, with header
// sorting and a filter bar. Rows keep the index they were added with; sorting and filtering
// change only what is displayed.
#pragma once

#include <memory>
#include <vector>

#include "mfc/cstring.h"
#include "mfc/cwnd.h"
#include "win/variant.h"

class CBCGPGridCtrl;
class CBCGPGridRow;

class CBCGPGridItem {
public:
    CBCGPGridItem();
    ~CBCGPGridItem();
    CBCGPGridItem(const CBCGPGridItem&) = delete;
    CBCGPGridItem& operator=(const CBCGPGridItem&) = delete;

    // An empty cell takes any value; a filled one only a value of the same kind.
    void SetValue(const VARIANT& varValue, BOOL bRedraw = TRUE);
    const VARIANT& GetValue() const
    {
        if (m_textInLabel)
            MakeTextValue();
        return m_value;
    }
    // The kind of the value, without making a text value's BSTR.
    VARTYPE GetValueType() const { return m_value.vt; }
    // The display text: what the grid shows, the filter compares and the exports write.
    const CString& GetLabel() const { return m_label; }

private:
    friend class CBCGPGridRow;
    // A text's label is the text itself, so a text cell keeps it once: its BSTR is made from the
    // label the first time someone asks for the value.
    void MakeTextValue() const;

    mutable VARIANT m_value;
    CString m_label;
    CBCGPGridRow* m_pRow = nullptr;
    // The value is a text whose BSTR is still to be made from the label.
    mutable bool m_textInLabel = false;
};

class CBCGPGridRow {
public:
    explicit CBCGPGridRow(int nItems);
    ~CBCGPGridRow();
    CBCGPGridRow(const CBCGPGridRow&) = delete;
    CBCGPGridRow& operator=(const CBCGPGridRow&) = delete;

    int GetItemCount() const { return m_nItems; }
    // Null for an index outside 0 to count - 1. Inline: exports and filters call it per cell.
    CBCGPGridItem* GetItem(int nIndex) const
    {
        return nIndex >= 0 && nIndex < m_nItems ? &m_items[static_cast<std::size_t>(nIndex)] : nullptr;
    }
    // The index the row received when added; -1 before.
    int GetRowId() const { return m_nIndex; }
    CBCGPGridCtrl* GetOwnerList() const { return m_pGrid; }

private:
    friend class CBCGPGridCtrl;
    std::unique_ptr<CBCGPGridItem[]> m_items;
    int m_nItems;
    int m_nIndex = -1;
    CBCGPGridCtrl* m_pGrid = nullptr;
};

class CBCGPGridCtrl : public CWnd {
public:
    CBCGPGridCtrl();
    ~CBCGPGridCtrl() override;

    BOOL Create(DWORD dwStyle, const RECT& rect, CWnd* pParentWnd, UINT nID);

    int InsertColumn(int nPos, const WCHAR* lpszColumn, int nWidth, int iImage = -1);
    int GetColumnCount() const;
    CString GetColumnName(int nColumn) const;

    void SetReadOnly(BOOL bReadOnly = TRUE);
    BOOL IsReadOnly() const;
    // Filter boxes for every column; bIgnoreCase folds A-Z only.
    void EnableFilterBar(BOOL bEnable = TRUE, const WCHAR* lpszPrompt = u"", BOOL bIgnoreCase = TRUE,
                         BOOL bAllColumns = TRUE, BOOL bAdjustLayout = TRUE);
    BOOL IsFilterBarEnabled() const;
    void AdjustLayout();

    // A new row with n empty cells, not yet in the grid; the grid owns it after AddRow.
    CBCGPGridRow* CreateRow(int nColumns);
    int AddRow(CBCGPGridRow* pRow, BOOL bRedraw = TRUE);
    int GetRowCount() const;
    // The row with that index, in every display order; null outside 0 to count - 1.
    CBCGPGridRow* GetRow(int nIndex) const;

    // True when the filter bar hides the row; the display uses the same rule.
    virtual BOOL IsRowHiddenByFilter(const CBCGPGridRow* pRow) const;

    class Impl;
    Impl* impl() const { return m_impl.get(); }

private:
    std::unique_ptr<Impl> m_impl;
};
