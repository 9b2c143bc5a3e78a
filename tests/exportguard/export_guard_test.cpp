// An exception thrown below an extern "C" export ends at the export, which
// returns its failure value: a C caller has no way to catch it.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>

#include "commbridge/commbridge_api.h"
#include "commbridge/svc_module.h"

// How often a throwing version below ran: a test whose library did not
// reach it proves nothing.
static std::atomic<int> thrown{0};

// What the libraries call, replaced here by versions that throw.
extern "C" {

int Client_getuserinfo(const char*, char*, int*) {
    ++thrown;
    throw std::runtime_error("forced in the service client");
}

// libsvcclient.so's Client_SendPeerEmailMsg asks for the machine list first.
int Client_SelectUserMac(const char*, char*, int*, int) {
    ++thrown;
    throw std::runtime_error("forced in the machine list");
}

// libZLibWrap.so reads every archive through libarchive.
struct archive* archive_read_new(void) {
    ++thrown;
    throw std::bad_alloc();
}

}  // extern "C"

namespace {

template <typename F>
F symbol(void* module, const char* name) {
    return reinterpret_cast<F>(dlsym(module, name));
}

}  // namespace

TEST(ExportGuardTest, BridgeExportReturnsItsFailureValue) {
    // The bridge resolves service calls in this program, whose version throws.
    commbridge::setServiceClientModule(dlopen(nullptr, RTLD_NOW));
    char reply[64] = "unchanged";
    int result = 0;
    const int before = thrown;
    EXPECT_NO_THROW(result = DLL_getinfor_user("a@b.c", reply));
    EXPECT_EQ(result, -1);
    EXPECT_EQ(thrown, before + 1);
    commbridge::setServiceClientModule(nullptr);
}

TEST(ExportGuardTest, ServiceClientExportReturnsItsFailureValue) {
    void* module = dlopen(SVCCLIENT_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto send = symbol<int (*)(const char*, const char*, int*)>(module, "Client_SendPeerEmailMsg");
    ASSERT_NE(send, nullptr);
    int online = 7;
    int result = -5;
    const int before = thrown;
    EXPECT_NO_THROW(result = send("a@b.c", "hello", &online));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(online, 7);  // the body stopped before deciding
    EXPECT_EQ(thrown, before + 1);
    dlclose(module);
}

TEST(ExportGuardTest, ArchiveExportReturnsItsFailureValue) {
    char name[] = "/tmp/export_guard_XXXXXX";
    const int fd = mkstemp(name);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "PK", 2), 2);
    close(fd);
    void* module = dlopen(ZLIBWRAP_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(module, nullptr) << dlerror();
    auto extract = symbol<int (*)(const char16_t*, const char16_t*)>(module, "ZipExtract");
    ASSERT_NE(extract, nullptr);
    const std::u16string archive(name, name + sizeof name - 1);
    int result = -5;
    const int before = thrown;
    EXPECT_NO_THROW(result = extract(archive.c_str(), u"/tmp/export_guard_out"));
    EXPECT_EQ(result, 0);
    EXPECT_EQ(thrown, before + 1);
    dlclose(module);
    std::remove(name);
}
