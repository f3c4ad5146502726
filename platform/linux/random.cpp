/*
 * Fills memory from the kernel's random source, either in a caller's buffer or in a new vector,
 * and throws when the source fails.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <cerrno>

#include "base/error.h"

namespace tolvane::platform {

void random_bytes(void* out, std::size_t size) {
    auto* p = static_cast<unsigned char*>(out);
    while (size > 0) {
        // One call may give fewer bytes than asked or be interrupted by a signal, so the loop goes
        // on from where it stopped until size reaches zero.
        ssize_t n = getrandom(p, size, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            throw Error::from_errno(errno).context("reading the system's random source");
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
}

std::vector<unsigned char> random_bytes(std::size_t size) {
    std::vector<unsigned char> out(size);
    random_bytes(out.data(), size);
    return out;
}

}  // namespace tolvane::platform
