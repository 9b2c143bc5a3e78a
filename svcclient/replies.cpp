/*
 * Puts service replies into caller buffers of a given capacity without writing past the end. One
 * function stores a single reply, while the other drops the first two bytes of a batch answer and
 * adds the rest to a growing text, whose length the caller keeps between calls. Text that fills
 * the buffer exactly gets no terminating zero, so readers must go by the length.
 */
#include "svcclient/replies.h"

#include <cstring>

namespace svcclient {

// A negative length stores an empty text and a long reply is cut at the capacity. The return value
// counts up to the first zero, so it can be smaller than the number of bytes copied.
int storeReply(char* dest, int capacity, const char* src, int srcLength) {
    if (!dest || capacity <= 0) return 0;
    const int n = srcLength < 0 ? 0 : (srcLength < capacity ? srcLength : capacity);
    if (n > 0) std::memcpy(dest, src, static_cast<size_t>(n));
    if (n < capacity) dest[n] = '\0';
    return static_cast<int>(strnlen(dest, static_cast<size_t>(n)));
}

void appendBatchReply(char* out, int* outLen, int capacity, const char* reply, int replyLen) {
    if (!out || !outLen || replyLen < 2) return;
    const int used = *outLen < 0 ? 0 : *outLen;
    const int room = capacity - used;
    if (room <= 0) return;
    // With "a#" already in out and an answer "1#b#" of 4 bytes, 2 bytes are added at offset 2 and
    // out becomes "a#b#". An answer of exactly 2 bytes adds nothing, and one that does not fit is
    // cut.
    const int add = (replyLen - 2) < room ? (replyLen - 2) : room;
    std::memcpy(out + used, reply + 2, static_cast<size_t>(add));
    if (used + add < capacity) out[used + add] = '\0';
    *outLen = used + add;
}

}  // namespace svcclient
