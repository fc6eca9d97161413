// Everything of the class library that the program's windows use.
#pragma once

#include "afx.h"
#include "controls.h"
#include "cstring.h"
#include "cwnd.h"
#include "dialog.h"
#include "gdi.h"
#include "winapp.h"
