#pragma once

#include "bcg/gridctrl.h"

// The report grid: the kit's grid, whose filter rule it keeps unchanged.
class CBCGPGridCtrlEx1 : public CBCGPGridCtrl {
public:
    ~CBCGPGridCtrlEx1() override;
    BOOL IsRowHiddenByFilter(const CBCGPGridRow* pRow) const override;
};

// The report's columns, read-only mode and filter bar, laid out: what the report window does to its
// grid right after creating it.
void SetUpReportGrid(CBCGPGridCtrl& grid);
