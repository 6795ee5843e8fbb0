/*
 * Finds the path of its own module from the address of a function inside it, then reopens that
 * path with flags that pin it.
 */
#include "KeptLoaded.hpp"

#include <dlfcn.h>

namespace tovansamples {

void keepThisModuleLoaded() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&keepThisModuleLoaded), &info) != 0 &&
        info.dli_fname != nullptr) {
        // RTLD_NOLOAD only matches the module already loaded, so no second copy is brought in.
        dlopen(info.dli_fname, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    }
}

} // namespace tovansamples
