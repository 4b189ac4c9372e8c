// Identifiers of the resources linked into the Windows program
// (app/win32/Kestrel.rc.in); read by the resource compiler and by C++.
#pragma once

// The program's icon, on the executable and on every window.
#define IDR_MAINFRAME 128
