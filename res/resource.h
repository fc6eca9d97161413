// Resource ids shared by the dialogs and their code.
#pragma once

// Dialogs.
#define IDD_ABOUTBOX 100
#define IDD_KORVANSENTARO_DIALOG 102
#define IDD_SEARCH_DIALOG 129
#define IDD_GENERATING_REPORT 131

// Strings.
#define IDS_ABOUTBOX 101

// Icons and bitmaps.
#define IDR_MAINFRAME 128
#define IDB_BANNER 130
#define IDI_GENERATE 132
#define IDI_EXIT 135
#define IDI_ABOUT 140
#define IDB_ABOUT 143
#define IDI_SAVE_CSV 145
#define IDI_SAVE_HTML 149

// System-menu command of the About item.
#define IDM_ABOUTBOX 0x0010

// Sign-in dialog (102).
#define IDC_GENERATE_REPORT 1001
#define IDC_DOMAIN 1002
#define IDC_DOMAIN_LABEL 1003
#define IDC_USERNAME 1004
#define IDC_PASSWORD 1005
#define IDC_USERNAME_LABEL 1006
#define IDC_PASSWORD_LABEL 1007
#define IDC_LOGIN_GROUP 1008
#define IDC_BANNER 1009
#define IDC_ABOUT 1010
#define IDC_SITE_LINK 1017

// Report window (129).
#define IDC_REPORT_PLACEHOLDER 1004
#define IDC_REPORT_GRID 1008
#define IDC_SAVE_CSV 1010
#define IDC_SAVE_HTML 1011
#define IDC_CLOSE_REPORT 1012

// About dialog (100).
#define IDC_ABOUT_PICTURE 1019
#define IDC_VERSION 1020
#define IDC_COPYRIGHT 1021
#define IDC_SITE_LABEL 1022
#define IDC_SALES_LABEL 1023
#define IDC_SUPPORT_LABEL 1024
#define IDC_SOFTWARE_HOMEPAGE 1025
#define IDC_OTHER_PRODUCTS 1026
#define IDC_ABOUT_SITE_LINK 1027
#define IDC_SALES_LINK 1028
#define IDC_SUPPORT_LINK 1029
#define IDC_ABOUT_OK 1030

// Saved-location dialog (131).
#define IDC_SAVED_MESSAGE 1031
#define IDC_SAVED_PATH 1032

// The maker's addresses.
#define KS_MAKER_SITE_HOST u"www.korvan.example"
#define KS_MAKER_HOME_PAGE u"https://www.korvan.example/"
#define KS_MAKER_PRODUCTS_PAGE u"https://www.korvan.example/products"
#define KS_PRODUCT_PAGE u"https://www.korvan.example/sentaro"
#define KS_MAKER_SALES_MAIL u"sales@korvan.example"
#define KS_MAKER_SUPPORT_MAIL u"support@korvan.example"

// Registers the dialog templates, the strings and the images with the platform layer. Every
// file that uses a resource id includes this header, which makes the registration run at start.
bool KsRegisterResources();
inline const bool ks_resources_registered = KsRegisterResources();
