#include "GridCtrlEx1.h"

CBCGPGridCtrlEx1::~CBCGPGridCtrlEx1() = default;

BOOL CBCGPGridCtrlEx1::IsRowHiddenByFilter(const CBCGPGridRow* pRow) const
{
    return CBCGPGridCtrl::IsRowHiddenByFilter(pRow);
}
