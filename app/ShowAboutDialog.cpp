#include "ShowAboutDialog.h"

#include "AboutDlg.h"

void ShowAboutDialog()
{
    // A new dialog each time; nothing is kept between showings.
    CAboutDlg dlgAbout;
    dlgAbout.DoModal();
}
