#include "ShowAboutDialog.h"

void ShowAboutDialog() {}
