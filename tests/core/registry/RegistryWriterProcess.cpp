// Writes count values named prefix0, prefix1, ... into a registry file, as another program of the
// installation would; exits 1 when a write answered false. Started by the registry tests.
#include "core/registry/KordRegistry.h"

#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    if (argc != 4) return 2;
    kord::TKordRegistry registry(argv[1]);
    const int count = std::atoi(argv[3]);
    int failed = 0;
    for (int i = 0; i < count; ++i)
        failed += !registry.SetInteger("", argv[2] + std::to_string(i), i);
    return failed == 0 ? 0 : 1;
}
