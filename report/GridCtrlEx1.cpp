/*
 * Row filtering goes straight to the base grid. Setup adds three fixed-width columns, makes the
 * grid read-only, enables the filter bar and lays it out.
 */
#include "GridCtrlEx1.h"

CBCGPGridCtrlEx1::~CBCGPGridCtrlEx1() = default;

BOOL CBCGPGridCtrlEx1::IsRowHiddenByFilter(const CBCGPGridRow* pRow) const
{
    return CBCGPGridCtrl::IsRowHiddenByFilter(pRow);
}

void SetUpReportGrid(CBCGPGridCtrl& grid)
{
    grid.InsertColumn(0, u"First Name", 165);
    grid.InsertColumn(1, u"Common Name", 210);
    grid.InsertColumn(2, u"Last Logon", 140);
    grid.SetReadOnly(TRUE);
    grid.EnableFilterBar(TRUE, u"", TRUE, TRUE, TRUE);
    grid.AdjustLayout();
}
