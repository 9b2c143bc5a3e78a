/*
 * Signs in through two calls into the service client, with the choice of a machine code between
 * them. The first call checks the account and fills the list of online machines; buildMachineCode
 * turns that list into this machine's code and a count of rival machines, and a count above zero
 * ends the login before the second call. Otherwise the code is stored for the process and handed
 * to the second call, which fills the caller's remaining buffers.
 */
#include "commbridge/login.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <vector>

#include "bridge_text.h"
#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"
#include "platform/exportguard.h"
#include "platform/log.h"

namespace commbridge {
namespace {

// A function-local static is built on first use, so the lock works even when called during another
// file's static initialisation.
std::mutex& codeLock() {
    static std::mutex lock;
    return lock;
}

std::string& codeSlot() {
    static std::string code;
    return code;
}

}  // namespace

// Returns a copy made under the lock, so a later login cannot change the text a caller is holding.
std::string currentMachineCode() {
    std::lock_guard<std::mutex> lock(codeLock());
    return codeSlot();
}

void setCurrentMachineCode(const std::string& code) {
    std::lock_guard<std::mutex> lock(codeLock());
    codeSlot() = code;
}

std::string buildMachineCode(const std::string& onlineMachines, const std::string& localIdentifier,
                             const std::string& email, int& sameKindOthers) {
    std::string reduced = email.substr(0, kFrameSize - 1);
    reduced.erase(std::remove(reduced.begin(), reduced.end(), '@'), reduced.end());
    reduced.erase(std::remove(reduced.begin(), reduced.end(), '.'), reduced.end());
    const std::string stem = localIdentifier + reduced;

    // The first piece is the status, the last whatever follows the final '#'.
    const std::vector<std::string> pieces = splitString(onlineMachines, '#');
    std::vector<std::string> entries;
    // Fewer than three pieces means there is nothing between the status and the tail, and entries
    // stays empty.
    if (pieces.size() >= 3) entries.assign(pieces.begin() + 1, pieces.end() - 1);

    for (std::string& entry : entries) {
        if (entry.empty()) continue;
        OLOG(info, bridge, "原始MAC" + entry);
        entry = entry.substr(0, entry.find(','));
        OLOG(info, bridge, "处理后MAC" + entry);
    }

    // A '?' marks the kind: two codes are of one kind when both contain it or both lack it.
    const bool stemOfOtherKind = stem.find('?') != std::string::npos;
    std::string matched;
    for (const std::string& entry : entries) {
        // An entry that began with a comma is empty by now; without this check it would count as a
        // machine whose code has no '?'.
        if (entry.empty()) continue;
        const std::string shortened = entry.substr(0, entry.size() - 1);
        if (shortened == stem) {
            matched = entry;
        } else if ((shortened.find('?') != std::string::npos) == stemOfOtherKind) {
            ++sameKindOthers;
        }
    }
    if (!matched.empty()) return matched;

    if (entries.empty()) return stem + '0';
    // The first letter from 'A' that no online machine's code ends with.
    // Each pass moves the letter on or ends the walk; the letter stops at
    // the last byte value instead of wrapping round.
    int letter = 'A';
    // The scan restarts after every step because an entry already passed may end with the new
    // letter: endings B, A move the letter to B, then to C. Endings count whatever the stem before
    // them.
    for (bool taken = true; taken && letter < 256;) {
        taken = false;
        for (const std::string& entry : entries) {
            if (!entry.empty() && static_cast<unsigned char>(entry.back()) == letter) {
                ++letter;
                taken = true;
                break;
            }
        }
    }
    return stem + static_cast<char>(letter);
}

}  // namespace commbridge

using namespace commbridge;

// Step 1 accounts for the results -2, 1, 2, 4 and 5, step 2 for -4 and 6 to 10, and 11 means
// another machine of this kind is online. A missing export gives -1 for step 1 and -3 for step 2.
extern "C" int DLL_LOG_in(const char* email, const char* password, const char* ip,
                          const char* localIdentifier, char* machineCodeOut, char* userInfo,
                          char* friendList, char* storedMessages, char* pendingFriends,
                          char* onlineMachines) {
    return exportguard::run(__func__, -1, [&]() -> int {
        char emailBuffer[kFrameSize];
        char passwordBuffer[kFrameSize];
        char ipBuffer[kFrameSize];
        boundedCopy(emailBuffer, email, kFrameSize);
        boundedCopy(passwordBuffer, password, kFrameSize);
        boundedCopy(ipBuffer, ip, kFrameSize);
        std::vector<char> reply(kReplySize + 1, '\0');
        int replyLength = 0;
        int listLength = 0;

        auto step1 = serviceFunction<svc::Step1>("Client_UserLogin_Integrate_step1");
        if (!step1) return -1;
        const int first = step1(emailBuffer, passwordBuffer, ipBuffer, reply.data(), &replyLength,
                                onlineMachines, &listLength);
        std::memset(passwordBuffer, 0, sizeof passwordBuffer);
        switch (first) {
            case -1: return -1;
            case 1: return -2;
            case 3: return 5;
            case 2:
                // A refusal reads "-", reason digit, "#".
                if (reply[1] == '1') return 1;
                if (reply[1] == '2') return 2;
                if (reply[1] == '4') return 4;
                break;
            default: break;
        }

        int sameKindOthers = 0;
        const std::string code = buildMachineCode(onlineMachines ? onlineMachines : "",
                                                  localIdentifier ? localIdentifier : "", emailBuffer,
                                                  sameKindOthers);
        if (sameKindOthers > 0) return 11;

        // The caller, the stored code and step 2 all get this one bounded copy, so they agree even
        // when a long code is cut.
        char codeBuffer[kFrameSize];
        boundedCopy(codeBuffer, code.c_str(), kFrameSize);
        if (machineCodeOut) boundedCopy(machineCodeOut, codeBuffer, kFrameSize);
        setCurrentMachineCode(codeBuffer);

        auto step2 = serviceFunction<svc::Step2>("Client_UserLogin_Integrate_step2");
        if (!step2) return -3;
        int lengths[4] = {0, 0, 0, 0};
        const int second = step2(emailBuffer, codeBuffer, userInfo, &lengths[0], friendList,
                                 &lengths[1], storedMessages, &lengths[2], pendingFriends,
                                 &lengths[3]);
        if (second == 1) return -4;
        // Shifts 2..6 to 6..10, clear of the results step 1 uses.
        if (second >= 2 && second <= 6) return second + 4;
        return 0;
    });
}
