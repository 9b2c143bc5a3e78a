#pragma once

#include <cstddef>
#include <cstdint>

// Runs one input through every reader of the text archives: each record
// type, a list of records and the peer message archive. Anything a reader
// accepts must save and read back to the same text; a mismatch traps.
void fuzzTextArchiveOnce(const std::uint8_t* data, std::size_t size);
