#pragma once
// One input through one of the port mapper's readers. Targets: "ssdp"
// (search answers), "http" (reply framing and the status test),
// "description" (device descriptions; the first byte picks the answered
// target), "soap" (mapping entries and faults). A broken invariant traps.

#include <cstddef>
#include <cstdint>

// False for an unknown target name.
bool natmapperFuzzTargetKnown(const char* target);
void fuzzNatmapperOnce(const char* target, const std::uint8_t* data, std::size_t size);
