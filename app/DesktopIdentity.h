#pragma once

// Tells the desktop which launcher entry the program's windows belong to (the desktop file name,
// also the Wayland app id) and gives every window the program's icon. Call once, right after the
// application object is made and before any window is.
void ApplyDesktopIdentity();
