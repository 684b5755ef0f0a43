/*
 * Answers from the installed source when there is one, otherwise from the system clock through
 * localtime_r, which fills caller-owned storage.
 */
#include "support/host_time.h"

namespace support {

namespace {
host_time_source g_source = nullptr;
}

std::tm host_local_now() {
    if (g_source) return g_source();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local;
}

void set_host_time_source(host_time_source source) { g_source = source; }

}  // namespace support
