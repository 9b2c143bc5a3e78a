#pragma once
// Signing this machine in and the identity it signs in under.

#include <string>

namespace commbridge {

// The machine code chosen by the last successful login; empty before one
// and after a logout. Read and replaced under a lock of its own.
std::string currentMachineCode();
void setCurrentMachineCode(const std::string& code);

// Chooses the code for this login from the list of machines on which the
// account is online: the old code when this machine is among them, else the
// stem with the first free letter. `sameKindOthers` receives how many other
// machines of this machine's kind are online.
std::string buildMachineCode(const std::string& onlineMachines, const std::string& localIdentifier,
                             const std::string& email, int& sameKindOthers);

}  // namespace commbridge
