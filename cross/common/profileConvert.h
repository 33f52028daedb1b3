// Conversion of the legacy profile list (profileList.h) into the profiles of
// the profile store (profileConfig.h).
#pragma once

// Under g_mx_ProfileLocker, replaces the store's profiles by one profile per
// list entry, in list order, and takes over the list's in_use; size becomes
// the number of profiles. Gateway names are resolved while the lock is held.
// Reads the list without mx_cfgwork_guard: the caller makes sure that no
// save or load of the list runs meanwhile. Writes no file. Always 0.
int ConvertConfig_v1_To_v2();
