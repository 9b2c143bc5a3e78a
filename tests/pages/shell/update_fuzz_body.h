#pragma once

#include <cstddef>
#include <cstdint>

// Runs one web-service reply through the update check: anything it accepts
// must hold versions whose numbers are the sums of their parts, and an
// updater it would start must get a command of exactly eight fields. A
// breach traps.
void fuzzUpdateReplyOnce(const std::uint8_t* data, std::size_t size);
