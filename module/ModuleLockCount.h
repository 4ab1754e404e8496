// The module's lock count: one for every live Qvt object (taken through the module's LinkHost) and one
// for every server lock of the class factory. The module may be unloaded only while it is 0. Objects may live
// on several threads, so the count is atomic.
#pragma once

class ModuleLockCount {
public:
    static void Add();
    static void Release();
    static long Value();
};
