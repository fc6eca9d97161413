#pragma once

#include "bcg/gridctrl.h"

// The report grid: the kit's grid, whose filter rule it keeps unchanged.
class CBCGPGridCtrlEx1 : public CBCGPGridCtrl {
public:
    ~CBCGPGridCtrlEx1() override;
    BOOL IsRowHiddenByFilter(const CBCGPGridRow* pRow) const override;
};
