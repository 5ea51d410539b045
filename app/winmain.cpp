#include "app/winmain.h"

#include <cstdio>

#include "app/db.h"

// Until the address card exists the windowed start only says so.
int windowedStart(int storeHandle, const char*) {
    if (storeHandle != 0) dbClose(storeHandle);
    std::fputs("velmor: the windowed interface is not built yet\n", stderr);
    return 0;
}
