#pragma once
// Copying replies into caller-owned buffers without ever passing their ends.

namespace svcclient {

// Copies a reply into a caller's buffer of capacity bytes: at most capacity
// bytes, zero-terminated when there is room; returns the bytes before the
// first zero.
int storeReply(char* dest, int capacity, const char* src, int srcLength);

// Appends a batch reply without its first two characters to out, bounded by
// the caller's capacity; the running length is in *outLen.
void appendBatchReply(char* out, int* outLen, int capacity, const char* reply, int replyLen);

}  // namespace svcclient
