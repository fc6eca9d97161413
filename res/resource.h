// Resource ids shared by the dialogs and their code.
#pragma once

#define IDD_ABOUTBOX 100
#define IDD_KORVANSENTARO_DIALOG 102
#define IDR_MAINFRAME 128
#define IDD_SEARCH_DIALOG 129
#define IDB_BANNER 130
#define IDD_GENERATING_REPORT 131
#define IDB_ABOUT 143
