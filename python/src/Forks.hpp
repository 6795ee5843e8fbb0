#pragma once

namespace tovanpython {

// The process's forks, as each child sees them. A channel made before the last fork belongs to
// the parent: its device, pumps and the threads that called it are the parent's, so the child
// neither uses nor ends it. The locks the package's own threads take are free in the child.
class Forks {
public:
    // Once, at import: installs the fork handlers.
    static void watch();
    // How many forks lie between the first process and this one.
    static unsigned long generation();
};

} // namespace tovanpython
