#include "rtl/MiscServs.h"

#include <limits.h>
#include <unistd.h>

namespace kord {

std::string GetHostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof(name) - 1) != 0) return std::string();
    return name;
}

} // namespace kord
