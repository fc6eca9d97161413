#include "cwnd.h"

CWnd::~CWnd() = default;
