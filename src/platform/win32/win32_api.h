// <windows.h> as the Windows backend includes it: without the MessageBox
// macro, which would otherwise rename platform::MessageBox to MessageBoxW in
// some files and not in others. The backend calls MessageBoxW by name.
#pragma once

#include <windows.h>

#undef MessageBox
