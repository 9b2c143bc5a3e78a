// Shares, storehouses, sync folders and their followers.

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "link.h"
#include "svcclient/svcclient.h"
#include "platform/exportguard.h"
#include "platform/log.h"

using namespace svcclient;

namespace {

// Result 0 says that the exchange worked, not that the service agreed; a refusal has to be read
// from reply. A failed exchange is reported under the export's name and gives 1.
int single(const char* exportName, const Request& request, char* reply, int* replyLen) {
    if (!singleRequest(request, reply, replyLen)) {
        reportNoConnection(exportName);
        return 1;
    }
    return 0;
}

// A share or storehouse record; a field left null (or 0) is sent empty.
ShareFields shareFields(const char* email, const char* text, const char* id, const char* path,
                        const char* shortText, const char* longText, int value) {
    // The parameters follow the order of the exports, which differs from the order of the fields.
    // Six of them have the same type, so a swapped pair would still compile and send values in the
    // wrong fields.
    ShareFields f;
    f.id = id;
    f.path = path;
    f.shortText = shortText;
    f.ownerEmail = email;
    f.text = text;
    f.longText = longText;
    f.value = value;
    return f;
}

// Announced list requests: only the announce and the receive decide.
int announcedShareList(const Request& request, char* reply, int* replyLen, int recvFailure = 3) {
    // Passing false means a failed send gives no result of its own, unlike the user lists, which
    // pass true. The results are 0, 1 for no connection, 2 for a failed announce and recvFailure
    // for the rest, which is 3 unless the caller chooses another value.
    switch (announcedRequest(request, false, reply, replyLen)) {
    case kAnnouncedDone: return 0;
    case kAnnouncedNoConnection: return 1;
    case kAnnounceFailed: return 2;
    default: return recvFailure;
    }
}

// Sends the follower list five entries at a time, each group on a
// connection of its own; false when a connection failed.
template <typename BuildGroup>
bool sendFollowerBatches(const char* exportName, const char* followerList, BuildGroup build, char* reply,
                         int* replyLen) {
    *replyLen = 0;
    // The joined reply must start empty because appendBatchReply adds at *replyLen. With no
    // entries in the list nothing is sent, and the caller gets this empty reply and true. Both
    // pointers are written without a check, so neither may be null.
    reply[0] = '\0';
    const std::vector<FollowerEntry> entries = parseFollowerList(followerList);
    std::vector<char> answer(SVC_REPLY_CAPACITY, 0);
    // Twelve entries with five slots make the groups 0 to 5, 5 to 10 and 10 to 12; the min keeps
    // the last group inside the list.
    for (size_t from = 0; from < entries.size(); from += kFollowerSlots) {
        const size_t to = std::min(entries.size(), from + kFollowerSlots);
        const std::vector<FollowerEntry> group(entries.begin() + from, entries.begin() + to);
        int answerLen = 0;
        // The first failure ends the run. Groups sent before it are not taken back, and their
        // answers remain in reply, so a false result can come with part of the list already sent.
        if (!singleRequest(build(group), answer.data(), &answerLen)) {
            reportNoConnection(exportName);
            return false;
        }
        // The first two bytes of each answer are dropped here, so the joined reply holds what
        // follows them and no status for a single group.
        appendBatchReply(reply, replyLen, SVC_REPLY_CAPACITY, answer.data(), answerLen);
    }
    return true;
}

// Adds the followers of a share or storehouse, batch by batch.
void addFollowers(const char* exportName, int32_t command, const char* email, const char* id,
                  const char* followerList, char* reply, int* replyLen) {
    // The true or false of the batches is dropped here, so the two exports that use this return 0
    // even after a lost connection. The failure is then visible only in the error report and in a
    // reply that is shorter than expected.
    sendFollowerBatches(
        exportName, followerList,
        [&](const std::vector<FollowerEntry>& g) { return followerBatchRequest(command, email, id, g); }, reply,
        replyLen);
}

}  // namespace

extern "C" {

// The share and storehouse records for upload, create, update and delete go through the same
// builder, shareRecordRequest, and differ in the command and in which fields are filled. A change
// to that builder affects all of them.
int Client_UploadShare(const char* email, const char* text, const char* id, const char* path,
                       const char* shortText, const char* longText, int value, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        const ShareFields f = shareFields(email, text, id, path, shortText, longText, value);
        return single("Client_UploadShare", shareRecordRequest(cmd::UploadShare, f), reply, replyLen);
    });
}

int Client_CreateStoreHouse(const char* email, const char* text, const char* id, const char* path,
                            const char* shortText, const char* longText, int value, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        const ShareFields f = shareFields(email, text, id, path, shortText, longText, value);
        return single("Client_CreateStoreHouse", shareRecordRequest(cmd::CreateStoreHouse, f), reply, replyLen);
    });
}

int Client_UpdateStoreHouse(const char* email, const char* id, const char* path, const char* shortText,
                            const char* longText, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // An update carries neither text nor value.
        const ShareFields f = shareFields(email, nullptr, id, path, shortText, longText, 0);
        return single("Client_UpdateStoreHouse", shareRecordRequest(cmd::UpdateStoreHouse, f), reply, replyLen);
    });
}

// Only the id and the owner's email are filled in; the other fields go out as ShareFields sets
// them by default.
int Client_DeleteShare(const char* email, const char* id, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        ShareFields f;
        f.id = id;
        f.ownerEmail = email;
        return single("Client_DeleteShare", shareRecordRequest(cmd::DeleteShare, f), reply, replyLen);
    });
}

// Uses the same record as the share exports, with the folder carried in the path field. It is sent
// as an announced request, however, so its results run from 0 to 3 instead of 0 and 1.
int Client_SelectStoreHouseSyncFolderFollower(const char* email, const char* storehouseId, const char* folder,
                                              char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        ShareFields f;
        f.id = storehouseId;
        f.path = folder;
        f.ownerEmail = email;
        return announcedShareList(shareRecordRequest(cmd::SelectSyncFolderFollower, f), reply, replyLen);
    });
}

// This export and the next two send the same kind of request, with the caller's value passed on
// unchanged, and differ only in the command. Their shared results come from announcedShareList.
int Client_GetShares(const char* email, char* reply, int* replyLen, int value) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(emailValueRequest(cmd::GetShares, email, value), reply, replyLen);
    });
}

int Client_SelectStoreHouse(const char* email, char* reply, int* replyLen, int value) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(emailValueRequest(cmd::SelectStoreHouse, email, value), reply, replyLen);
    });
}

int Client_SelectStoreHouseSyncFolder(const char* email, char* reply, int* replyLen, int value) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(emailValueRequest(cmd::SelectSyncFolder, email, value), reply, replyLen);
    });
}

// Share followers and storehouse followers are asked for with two different builders, so a change
// to one query does not carry over to the other.
int Client_GetShareFollower(const char* email, const char* shareId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(shareFollowerQueryRequest(email, shareId), reply, replyLen);
    });
}

int Client_SelectStoreHouseFollower(const char* email, const char* storehouseId, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(storeHouseFollowerQueryRequest(email, storehouseId), reply, replyLen);
    });
}

// The four numbers go into the request unchanged and in this order. A failed receive gives 1 here
// instead of the usual 3, so callers cannot tell it from a missing connection; a failed announce
// still gives 2.
int Client_GetShareComments(const char* email, const char* shareId, char* reply, int* replyLen, int first,
                            int second, int third, int fourth) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return announcedShareList(shareCommentsRequest(email, shareId, first, second, third, fourth), reply, replyLen,
                                  1);
    });
}

int Client_SetShareDiscussion(const char* email, const char* shareId, int value, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        return single("Client_SetShareDiscussion", shareDiscussionRequest(email, shareId, value), reply, replyLen);
    });
}

int Client_CreateStoreSyncFolder(const char* email, const char* text, const char* storehouseId, const char* folder,
                                 const char* secondFolder, const char* secondId, int value, char* reply,
                                 int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // The builder takes the second id before the second folder, while this export takes them
        // the other way round. The two are crossed on purpose in this call, and as both are
        // strings the compiler would not notice if they were put back in line.
        return single("Client_CreateStoreSyncFolder",
                      syncFolderRequest(email, text, storehouseId, folder, secondId, secondFolder, value), reply,
                      replyLen);
    });
}

// The reply is the joined text of the batch answers without their first two bytes, so code that
// looks for a leading "1#" will not find one here. The result is 0 even when a batch failed.
int Client_AddShareFollower(const char* email, const char* shareId, const char* followerList, char* reply,
                            int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        addFollowers("Client_AddShareFollower", cmd::AddShareFollower, email, shareId, followerList, reply, replyLen);
        return 0;
    });
}

int Client_AddStoreHouseFollower(const char* email, const char* storehouseId, const char* followerList,
                                 char* reply, int* replyLen) {
    return exportguard::run(__func__, 0, [&]() -> int {
        addFollowers("Client_AddStoreHouseFollower", cmd::AddStoreHouseFollower, email, storehouseId, followerList, reply,
                     replyLen);
        return 0;
    });
}

// Works in two ways. With a flag it makes one request without any follower entries; without one it
// sends the list in groups, as the other follower exports do. The reply differs as well: the first
// way returns the service's answer whole, the second the joined answers without their first two
// bytes.
int Client_AddStoreHouseSyncFolderFollower(const char* email, const char* storehouseId, const char* folder,
                                           const char* followerList, int flag, char* reply, int* replyLen) {
    return exportguard::run(__func__, 1, [&]() -> int {
        // followerList is not read in this branch, so it may be null when flag is set. The empty
        // braces stand for an empty group of followers.
        if (flag) {
            return single("Client_AddStoreHouseSyncFolderFollower",
                          syncFolderFollowerRequest(cmd::AddSyncFolderFollowerOnce, email, storehouseId, folder, {}),
                          reply, replyLen);
        }
        const bool sent = sendFollowerBatches(
            "Client_AddStoreHouseSyncFolderFollower", followerList,
            [&](const std::vector<FollowerEntry>& g) {
                // The folder is part of each group's request, because every group goes out on its
                // own connection and must name its target again.
                return syncFolderFollowerRequest(cmd::AddSyncFolderFollower, email, storehouseId, folder, g);
            },
            reply, replyLen);
        // Unlike the two exports above, this one passes a failed batch on as 1. Groups sent before
        // the failure still count, and reply holds their answers.
        return sent ? 0 : 1;
    });
}

// A smoke test of the service path, kept for the bridge's test button.
int Client_Test(void) {
    // Makes a real request to the service through Client_SetShareDiscussion, with a fixed test
    // account and share. The result is 0 whatever happens, so the outcome has to be read from the
    // log.
    return exportguard::run(__func__, 0, [&]() -> int {
        OLOG(info, service, "=====Client_Test is starting!!!");
        std::vector<char> reply(SVC_REPLY_CAPACITY, 0);
        int replyLen = 0;
        Client_SetShareDiscussion("test@orlane.net", "test-share", 0, reply.data(), &replyLen);
        // Only the length of the reply is handed to the log, not its text.
        OLOG(info, service, olog::withheld("=====ret:", static_cast<std::size_t>(replyLen)));
        OLOG(info, service, "=====Client_Test is finished!!!");
        return 0;
    });
}

}  // extern "C"
