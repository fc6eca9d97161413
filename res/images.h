#pragma once

// Registers the compiled-in images; the application calls it once before loading any of them.
// (A static library's resource initialiser is otherwise dropped by the linker.)
void KsInitResources();
