#pragma once

// Shows the about dialog modally over the sign-in dialog (About button and system-menu item).
void ShowAboutDialog();
